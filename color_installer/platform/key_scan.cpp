// The key scanner's state machine.
#include "color_installer/platform/key_scan.h"

namespace {

constexpr uint8_t ESCAPE = 0x1b;
constexpr uint8_t BELL = 0x07;
constexpr uint8_t CANCEL = 0x18;      // CAN and SUB end a sequence, as terminals treat them
constexpr uint8_t SUBSTITUTE = 0x1a;

bool parameter_or_intermediate(uint8_t b) { return b >= 0x20 && b <= 0x3f; }
bool final_byte(uint8_t b) { return b >= 0x40 && b <= 0x7e; }

}  // namespace

KeyScanner::Step KeyScanner::feed(uint8_t b) {
  switch (state_) {
    case State::ground:
      if (b == ESCAPE) {
        state_ = State::escape;
        return {};
      }
      return {b, true};
    case State::escape:
      switch (b) {
        case '[': state_ = State::csi_first; return {};
        case 'O': state_ = State::ss3; return {};
        case ']': case 'P': case '_': case '^': case 'X': state_ = State::string; return {};
        case ESCAPE: return {};  // the first Esc stood alone
        default:
          state_ = State::ground;
          // Esc and a printable key (Alt and the key) type nothing; Esc before a control
          // byte stood alone, and the control byte is a key of its own.
          if (b < 0x20) return {SCAN_NO_KEY, false};
          return {};
      }
    case State::csi_first:
      if (b == 'M') {  // X10 mouse report: three raw bytes follow
        state_ = State::mouse_x10;
        mouse_bytes_left_ = 3;
        return {};
      }
      state_ = State::csi;
      [[fallthrough]];
    case State::csi:
      if (parameter_or_intermediate(b)) return {};
      state_ = State::ground;
      if (final_byte(b)) return {};  // SGR mouse reports end here too (M or m)
      return {SCAN_NO_KEY, false};
    case State::mouse_x10:
      if (--mouse_bytes_left_ == 0) state_ = State::ground;
      return {};
    case State::ss3:
      if (b >= 0x30 && b <= 0x3f) return {};  // modifier parameters some terminals send
      state_ = State::ground;
      if (final_byte(b) || b == ' ') return {};
      return {SCAN_NO_KEY, false};
    case State::string:
      if (b == BELL || b == CANCEL || b == SUBSTITUTE) {
        state_ = State::ground;
      } else if (b == ESCAPE) {
        state_ = State::escape;  // the string's terminator Esc \ then ends as Alt-\ would
      }
      return {};
  }
  return {};
}
