#pragma once
// What every coprocessor record shares: plain release.

// Releases a Cx4State or Dsp1 record (or the SA-1's interpreter CPU); null does nothing.
void coprocessor_free(void* record);
