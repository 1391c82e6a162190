// Keys out of the bytes a terminal sends: escape sequences of every kind (CSI, SS3, OSC,
// DCS and the other strings, X10 and SGR mouse reports) are taken whole and give no key,
// and so is Esc with the key behind it (Alt and a key). Pure: the caller feeds the bytes
// and says when the wait for the next one has run out.
#pragma once

#include <cstdint>

inline constexpr int SCAN_NO_KEY = -1;

class KeyScanner {
 public:
  struct Step {
    int key = SCAN_NO_KEY;  // the byte of a key, or SCAN_NO_KEY
    bool consumed = true;   // false: the byte ended a broken sequence; feed it again
  };

  // The next byte from the terminal.
  Step feed(uint8_t byte);

  // The wait for the next byte ran out: a sequence begun is dropped (a lone Esc among them).
  void timeout() { state_ = State::ground; }

  // True while a sequence is begun: the caller waits a little for the rest of it.
  bool inside_sequence() const { return state_ != State::ground; }

 private:
  enum class State { ground, escape, csi_first, csi, mouse_x10, ss3, string };
  State state_ = State::ground;
  int mouse_bytes_left_ = 0;
};
