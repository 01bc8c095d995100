// Handing the sound over to the output blocks: the fractional number of
// stereo frames a video frame carries, the remainder kept for later frames;
// and before the first frame, silence until the device plays.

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

AudioStartStep player_audio_start_step(PlayerAudioStart* start, PlayerAudio* audio, double seconds,
                                       uint32_t done_blocks) {
  // Silent blocks finish in the order they were queued.
  while (start->in_flight > 0 && (done_blocks >> start->oldest & 1u) != 0) {
    start->finished += player_audio_silence_frames;
    start->oldest = (start->oldest + 1) % plat_audio_block_count;
    start->in_flight -= 1;
  }
  if (!start->took && start->finished > 0) {
    // The windows begin after what the device took when it first took
    // anything: a buffer taken at once says nothing about playing on.
    start->took = true;
    start->window_began = seconds;
    start->window_finished = start->finished;
  }
  if (start->took && seconds - start->window_began >= player_audio_start_window) {
    const double wanted = 0.5 * player_audio_start_window * player_audio_rate;
    if (static_cast<double>(start->finished - start->window_finished) >= wanted)
      return {AudioStartState::playing, {audio->next_block, 0}};
    start->window_began = seconds;
    start->window_finished = start->finished;
  }
  if (seconds >= player_audio_start_limit) return {AudioStartState::given_up, {audio->next_block, 0}};
  const int block = audio->next_block;
  if (start->in_flight >= plat_audio_reserve_blocks || (done_blocks >> block & 1u) == 0)
    return {AudioStartState::waiting, {block, 0}};
  if (start->in_flight == 0) start->oldest = block;
  start->in_flight += 1;
  audio->next_block = (block + 1) % plat_audio_block_count;
  return {AudioStartState::waiting, {block, player_audio_silence_frames}};
}
