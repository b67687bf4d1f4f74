// A main window whose store fails while it is being built: the constructor throws the store's
// error and leaves nothing behind in its toplevel that could call into the object that never was.
#include <gtest/gtest.h>

#include "app/main_window.h"
#include "tests/app/app_test_support.h"
#include "tests/support/tk_environment.h"

namespace kelvo::app {
namespace {

using test::interp;

class FailedBuild : public test::TkTest {};

TEST_F(FailedBuild, TakesDownEveryWidgetBindingAndTickItMade) {
  test::MainWindowOnAStore main;
  // The events are a view that opens fine and fails when its rows are read.
  ASSERT_EQ(test::run_program({"sqlite3", main.database,
                               "CREATE VIEW kelvo AS SELECT 1 AS id, 'a' AS title, 5 AS time, 'x' AS category "
                               "WHERE abs(-9223372036854775808);"}),
            0);
  tk::Toplevel window(interp());
  const std::size_t pending = interp().pending_after_count();
  try {
    main.open(platform::ScreenLayout{}, nullptr, window);
    ADD_FAILURE() << "built";
  } catch (const SQLite::Exception& e) {
    EXPECT_STREQ(e.what(), "integer overflow");
  }
  EXPECT_EQ(interp().call({"winfo", "children", window.path()}), "");
  // Tk's own bindings may stay (the notebook's Ctrl+Tab); none that calls back into C++.
  for (const std::string& sequence : interp().split_list(interp().call({"bind", window.path()}))) {
    EXPECT_EQ(interp().call({"bind", window.path(), sequence}).find("kelvo_bind"), std::string::npos) << sequence;
  }
  EXPECT_EQ(interp().call({"wm", "protocol", window.path(), "WM_DELETE_WINDOW"}), "");
  EXPECT_EQ(interp().pending_after_count(), pending);
  // The events that were on their way when it failed find nothing of it.
  interp().call({"event", "generate", window.path(), "<FocusIn>", "-detail", "NotifyAncestor"});
  interp().call({"event", "generate", window.path(), "<Key-F5>"});
  interp().update();
  EXPECT_TRUE(main.notices.errors.empty());
  window.destroy();
}

}  // namespace
}  // namespace kelvo::app
