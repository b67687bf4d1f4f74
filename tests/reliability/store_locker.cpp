// Another program holding the store's file: "exclusive" takes BEGIN EXCLUSIVE, "reader" keeps a
// read transaction open, as a database browser would. Prints "locked" once it holds the lock,
// then holds it until SIGTERM, commits and exits 0.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <signal.h>
#include <sys/prctl.h>

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test that started it
  if (argc != 3) {
    std::fprintf(stderr, "usage: store_locker DATABASE exclusive|reader\n");
    return 2;
  }
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigprocmask(SIG_BLOCK, &term, nullptr);  // taken by sigwait below, not by the default action
  try {
    SQLite::Database db(argv[1], SQLite::OPEN_READWRITE);
    const std::string mode = argv[2];
    SQLite::Statement read(db, "SELECT count(*) FROM analysis");
    if (mode == "exclusive") {
      db.exec("BEGIN EXCLUSIVE");
    } else {
      db.exec("BEGIN");
      read.executeStep();  // the shared lock stays until the transaction ends
    }
    std::printf("locked\n");
    std::fflush(stdout);
    int signal_number = 0;
    sigwait(&term, &signal_number);
    read.reset();
    db.exec("COMMIT");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "store_locker: %s\n", e.what());
    return 1;
  }
  return 0;
}
