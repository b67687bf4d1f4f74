// Posts one notification and ends at once: what a quit right after a time-up does.
#include "platform/notifier.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  kelvo::platform::notify(argv[1], argv[2]);
  return 0;
}
