#pragma once

// How long a claimed invoice is left alone, and how long a send for it may go on: the same on every
// workstation, whatever its settings say.
namespace efatura::sendtimes {

// No workstation gives a claim back sooner than this after it was taken, whatever its own
// [integrator] release_unfound_after_s: until then the workstation that took it may still be sending.
inline constexpr int MinReleaseUnfoundS = 900;

// A workstation starts a send call only if the call, at its time limit, ends before its claim is this
// old: half the floor, so that clocks running apart and a slow end of the call still leave the claim
// alone long before anyone may give it back.
inline constexpr int SendDeadlineS = MinReleaseUnfoundS / 2;

} // namespace efatura::sendtimes
