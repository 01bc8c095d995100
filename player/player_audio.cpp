// Handing the sound over to the output blocks: the fractional number of
// stereo frames a video frame carries, the remainder kept for later frames.

#include "player/player.h"

AudioHandover player_audio_step(PlayerAudio* audio, bool next_block_free) {
  audio->accumulator += player_audio_frames_per_frame;
  const int n = static_cast<int>(audio->accumulator);
  audio->accumulator -= n;
  if (n <= 0 || !next_block_free) return {audio->next_block, 0};
  const AudioHandover h{audio->next_block, n < plat_audio_block_frames ? n : plat_audio_block_frames};
  audio->next_block = (audio->next_block + 1) % plat_audio_block_count;
  return h;
}
