// Reference forms of the uncrunch decoder (tests, fuzzing and benchmarks only).
#include "archiver/packing/reference/uncrunch_reference.h"

#include "archiver/common/fatal.h"
#include "archiver/packing/reference/runlength_reference.h"

Uncruncher uncrunch;

namespace {

// Runs f on the global decoder over the global count of stored bytes.
template <class F>
auto with_input(File* archive, F f) {
  StoredInput in{archive, stored_bytes_left};
  auto result = f(in);
  stored_bytes_left = in.left;
  return result;
}

}  // namespace

void uncrunch_start() { uncrunch_start(uncrunch); }

int uncrunch_next(File* archive) {
  if (uncrunch.count > 0) return uncrunch.stack[--uncrunch.count];
  return uncrunch_step(archive);
}

int uncrunch_step(File* archive) {
  if (uncrunch.count > 0) return decode_pop();
  unsigned char string[UNCRUNCH_STRING_MAX];
  bool flag;
  int len = uncrunch_string(archive, string, &flag);
  if (len < 0) return -1;
  for (int i = len - 1; i > 0; --i) uncrunch.stack[uncrunch.count++] = string[i];
  return string[0];
}

// A string too long for the stack ends the program, as the byte-at-a-time
// decoder does.
int uncrunch_string(File* archive, unsigned char* dst, bool* has_flag) {
  const int len =
      with_input(archive, [&](StoredInput& in) { return uncrunch_string(uncrunch, in, dst, has_flag); });
  if (uncrunch.fault != nullptr) fatal_abort("Stack overflow\n", "");
  return len;
}

size_t uncrunch_known_strings(File* archive, unsigned char* dst, size_t room, bool allow_flag) {
  return with_input(archive,
                    [&](StoredInput& in) { return uncrunch_known_strings(uncrunch, in, dst, room, allow_flag); });
}

int code_read(File* archive) {
  return with_input(archive, [&](StoredInput& in) { return uncrunch_code(uncrunch, in); });
}

void decode_push(int byte) {
  if (!uncrunch_push(uncrunch, byte)) fatal_abort("Stack overflow\n", "");
}

int decode_pop() {
  if (uncrunch.count <= 0) return -1;
  return uncrunch.stack[--uncrunch.count];
}
