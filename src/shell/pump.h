// The message pump that every wait of the game calls, the game speed and
// step timer, the busy state of a two-player game and the link restart
// point.
#pragma once

#include <exception>

namespace dz {

// Thrown by the pump when the quit message has arrived; caught where the
// application runs the game. Nothing in between may rely on clean-up beyond
// its own RAII objects.
struct QuitException : std::exception {
  const char* what() const noexcept override { return "quit"; }
};

// Thrown by CheckLinkLost when the link is gone and a restart point is
// armed; caught by the scene that armed it.
struct LinkLostException : std::exception {
  const char* what() const noexcept override { return "link lost"; }
};

// One pump pass: idle work while nothing waits, then every waiting window
// message (when none waits, sleeping as the innermost wait scope allows,
// else at most 1 ms), the queued commands, the paced repaint, the lost-link
// check when checkLink is not 0, and Shift as the busy state. Throws
// QuitException after the host has processed a quit request. Always
// returns 1.
int PumpMessages(int checkLink);

// Waits n milliseconds, pumping all the while (a timed wait scope).
void WaitMilliseconds(int n);

// Game speed 1 to 10 (values at or below 0 become 1, above 10 become 10).
void SetGameSpeed(int n);
int GetGameSpeed();
// The step deadline: now plus 1000 / speed ms, or now at speed 10 or above.
void StartStepTimer();
// 0 while inactive; 1 once the deadline has passed or when it lies more
// than 60 seconds ahead; else 0.
int IsStepDue();

// Busy state (only while the busy logic is on). A remote change counts for
// the partner slot that sent it (remoteSlot; -1: the current partner slot).
void SetBusyState(bool busy, bool local, int remoteSlot = -1);
bool IsAnyoneBusy();
void ClearBusyState();
void CountBusyChange(bool busy, bool local);
void CheckShiftBusy();
void EnableWaitDisplay();
void DisableWaitDisplay();

// When the link session reports the link lost: clears the mark, closes the
// link, shows message 61206, sets LinkMode 0, drops the pending menu
// commands and, when a restart point is armed, throws LinkLostException.
void CheckLinkLost();
void DisarmLinkRestart();

// Arms the link restart point for its lifetime; the scene that holds one
// catches LinkLostException. Nested guards restore the outer state.
class LinkRestartGuard {
 public:
  LinkRestartGuard();
  ~LinkRestartGuard();
  LinkRestartGuard(const LinkRestartGuard&) = delete;
  LinkRestartGuard& operator=(const LinkRestartGuard&) = delete;

 private:
  int saved_;
};

// The application's idle handler (palette cycling); count starts at 0 for
// each pump pass. Returns whether more idle work is wanted.
int AppOnIdle(int count);

}  // namespace dz
