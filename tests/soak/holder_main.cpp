// What the churn's hostile copies run: holds the descriptors it inherited for
// the milliseconds given, then exits. Linked statically so that starting one
// costs little beside the soak.
#include <time.h>

#include <cstdlib>

int main(int argc, char** argv) {
  long ms = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
  if (ms < 0 || ms > 60000) ms = 0;
  timespec pause{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
  return 0;
}
