/*
 * Pins down what the Tcl/Tk wrapper promises: who owns a callback, which interpreter is the
 * default, and how text reaches Tk and comes back. The ownership tests read Interp::live_boxes()
 * first and compare it once commands, windows or timers are gone, so a leak shows as a difference.
 * Tests of interpreter lifetime make further interpreters beside the shared one and end them
 * before they finish. Bound handlers run inside event generate, while timers need the event loop
 * to be pumped. The fixture turns leftover background errors into failures, so a test that
 * provokes one has to consume it.
 */
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <type_traits>

#include <gtest/gtest.h>

#include "tests/support/tk_environment.h"
#include "tk/font.h"
#include "tk/interp.h"
#include "tk/text.h"
#include "tk/toplevel.h"
#include "tk/variable.h"
#include "tk/widget.h"

namespace kelvo::tk {
namespace {

using test::interp;
using test::pump_until;

class TkLayer : public test::TkTest {};

TEST_F(TkLayer, ACommandBoxIsFreedWhenItsCommandIsDeleted) {
  // The count is compared with a starting value, not with zero, because the shared interpreter
  // lives on between tests and may own boxes already.
  std::size_t before = Interp::live_boxes();
  std::string name = interp().create_command([](const std::vector<std::string>& args) { return args.at(0) + "!"; });
  EXPECT_EQ(Interp::live_boxes(), before + 1);
  EXPECT_EQ(interp().call({name, "hi"}), "hi!");
  interp().delete_command(name);
  EXPECT_EQ(Interp::live_boxes(), before);
  EXPECT_FALSE(interp().command_exists(name));
}

TEST_F(TkLayer, EveryBoxIsFreedWhenItsInterpreterIsDeleted) {
  std::size_t before = Interp::live_boxes();
  {
    Interp second;
    second.create_command([](const std::vector<std::string>&) { return std::string(); });
    // A minute is far longer than the test, so this box has to be freed by the deletion of the
    // interpreter and not by the timer firing.
    second.after(60000, [] {});
    Toplevel window(second);
    Button button(window, [] {});
    window.bind("<Key-a>", [](const Event&) {});
    // The command, the timer, the button and the binding own a box each, which makes at least
    // four. The test leaves room for more, since the interpreter may make some for itself.
    EXPECT_GT(Interp::live_boxes(), before + 3);
  }
  EXPECT_EQ(Interp::live_boxes(), before);
  EXPECT_EQ(&Interp::current(), &interp());
}

// A callback's captures are destroyed while Tcl deletes the interpreter; one that makes a command
// then gets an error, and no box is left without an owner.
TEST_F(TkLayer, ACommandMadeWhileTheInterpreterIsDeletedIsRefusedAndLeaksNoBox) {
  struct MakesACommandWhenDestroyed {
    Interp* interp;
    std::string* outcome;
    MakesACommandWhenDestroyed(Interp* i, std::string* o) : interp(i), outcome(o) {}  // for make_shared on any compiler
    ~MakesACommandWhenDestroyed() {
      try {
        interp->create_command([](const std::vector<std::string>&) { return std::string(); });
        *outcome = "made";
      } catch (const TclError& e) {
        *outcome = e.what();
      }
    }
  };
  const std::size_t before = Interp::live_boxes();
  std::string outcome;
  {
    Interp second;
    // The local pointer is declared after the interpreter and so is released before it. The copy
    // inside the command is then the last one, and the destructor that tries to make a command
    // runs while the interpreter is being deleted. Declared before the interpreter, the pointer
    // would keep the object alive past the deletion and the test would miss its moment. Sharing
    // also keeps copies of the callback from running that destructor early.
    auto capture = std::make_shared<MakesACommandWhenDestroyed>(&second, &outcome);
    second.create_command([capture](const std::vector<std::string>&) { return std::string(); });
  }
  // Finding the text at position 0 makes this a test of the prefix; the rest of the generated
  // command name is left open.
  EXPECT_EQ(outcome.rfind("cannot create command kelvo_cmd", 0), 0u) << outcome;
  EXPECT_NE(outcome.find("the interpreter is being deleted"), std::string::npos) << outcome;
  EXPECT_EQ(Interp::live_boxes(), before);
}

// The default root is the newest interpreter still alive, whichever is destroyed first.
TEST_F(TkLayer, DestroyingInterpretersOutOfOrderLeavesALiveDefault) {
  struct Case {
    const char* name;
    char destroyed_first;
    char default_between;  // the default root once the first is gone
  } const cases[] = {
      {"creation order", 'A', 'B'},
      {"reverse order", 'B', 'A'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Interp> a = std::make_unique<Interp>();
    std::unique_ptr<Interp> b = std::make_unique<Interp>();
    // The addresses are noted while both interpreters live, because reset() empties the owning
    // pointer. In the first row 'B' - 'A' is 1, which picks the second interpreter, the survivor
    // once the first is gone.
    Interp* const by_name[] = {a.get(), b.get()};
    EXPECT_EQ(Interp::current_or_null(), b.get());

    (c.destroyed_first == 'A' ? a : b).reset();
    Interp* const between = by_name[c.default_between - 'A'];
    // An assertion that ends the test here, since the window made next would otherwise land in the
    // wrong interpreter.
    ASSERT_EQ(Interp::current_or_null(), between);
    Toplevel window;  // made in the default root
    EXPECT_EQ(&window.interp(), between);
    EXPECT_EQ(Interp::current().call({"winfo", "exists", window.path()}), "1");

    // One of the two pointers is empty by now and its reset does nothing; the other ends the
    // survivor. The window handle is still in scope, so it is destroyed after its interpreter.
    a.reset();
    b.reset();
    ASSERT_EQ(Interp::current_or_null(), &interp());
    EXPECT_EQ(Interp::current().call({"winfo", "exists", "."}), "1");
  }
}

TEST_F(TkLayer, CommandsMadeForAWindowAreReleasedWithIt) {
  std::size_t before = Interp::live_boxes();
  Toplevel window;
  Button button(window, [] {});
  window.protocol("WM_DELETE_WINDOW", [] {});
  window.bind("<Key-a>", [](const Event&) {});
  // One box each for the button's command, the protocol handler and the binding. The starting
  // count was read before the window was made, so the window itself must add none.
  EXPECT_EQ(Interp::live_boxes(), before + 3);
  window.destroy();
  EXPECT_EQ(Interp::live_boxes(), before);
}

TEST_F(TkLayer, AButtonMayDestroyItsOwnWindow) {
  Toplevel window;
  bool ran = false;
  // Destroying the window deletes the button and with it the command that is running. The flag is
  // set after that through a captured reference, so the callback's captures have to outlive the
  // deletion.
  Button button(window, [&] {
    window.destroy();
    ran = true;
  });
  button.invoke();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(window.exists());
}

TEST_F(TkLayer, AfterRunsOnceAndReleasesItsCommand) {
  std::size_t before = Interp::live_boxes();
  int runs = 0;
  // Even with a delay of 0 the callback waits for the event loop, so nothing has run when the id
  // is returned.
  std::string id = interp().after(0, [&] { ++runs; });
  EXPECT_EQ(id.rfind("after#", 0), 0u);
  ASSERT_TRUE(pump_until([&] { return runs == 1; }));
  // Gives a wrongly repeated callback time to show itself before the count is checked again.
  test::pump_for(std::chrono::milliseconds(20));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(Interp::live_boxes(), before);
  EXPECT_EQ(interp().pending_after_count(), 0u);
}

TEST_F(TkLayer, AfterCancelStopsAPendingCallbackAndIgnoresUnknownIds) {
  std::size_t before = Interp::live_boxes();
  bool ran = false;
  std::string id = interp().after(10, [&] { ran = true; });
  interp().after_cancel(id);
  EXPECT_EQ(Interp::live_boxes(), before);
  bool later = false;
  // A timer due after the cancelled one marks the time: once the 30 ms callback has run, the 10 ms
  // one would have run too if it were still pending.
  interp().after(30, [&] { later = true; });
  ASSERT_TRUE(pump_until([&] { return later; }));
  EXPECT_FALSE(ran);
  // Unknown, empty and already cancelled ids are all harmless.
  interp().after_cancel("after#999999");
  interp().after_cancel("");
  interp().after_cancel(id);
}

TEST_F(TkLayer, UnbindRemovesOnlyItsOwnHandler) {
  Toplevel window;
  interp().update();
  std::vector<std::string> calls;
  std::string first = window.bind("<<Poke>>", [&](const Event&) { calls.push_back("first"); });
  // The last argument adds this handler to the sequence; without it the second bind would replace
  // the first, as a later test shows.
  std::string second = window.bind(
      "<<Poke>>", [&](const Event&) { calls.push_back("second"); }, true);
  interp().call({"event", "generate", window.path(), "<<Poke>>"});
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));

  // Read with both handlers bound, so removing one must lower it by exactly one, and the second
  // event must still reach the other handler.
  std::size_t before = Interp::live_boxes();
  window.unbind("<<Poke>>", first);
  EXPECT_EQ(Interp::live_boxes(), before - 1);
  calls.clear();
  interp().call({"event", "generate", window.path(), "<<Poke>>"});
  EXPECT_EQ(calls, (std::vector<std::string>{"second"}));
}

TEST_F(TkLayer, AStoppingHandlerKeepsTheEventFromTheTagsAfterIt) {
  Toplevel window;
  Frame inner(window);
  interp().update();
  std::vector<std::string> calls;
  // The toplevel's tag comes after the widget's own in the widget's bindtags.
  window.bind("<<Poke>>", [&](const Event& e) {
    // The toplevel's binding also sees events of the widgets inside it, so the path is compared to
    // record just those sent to the inner frame.
    if (e.widget == inner.path()) calls.push_back("toplevel");
  });
  // The two flags mean "do not add" and "stop here": the handler replaces what was bound and ends
  // the event's way through the bindtags.
  std::string own = inner.bind(
      "<<Poke>>", [&](const Event&) { calls.push_back("own"); }, false, true);
  interp().call({"event", "generate", inner.path(), "<<Poke>>"});
  EXPECT_EQ(calls, (std::vector<std::string>{"own"}));
  // Without it the toplevel sees the event again.
  inner.unbind("<<Poke>>", own);
  inner.bind("<<Poke>>", [&](const Event&) { calls.push_back("own"); });
  calls.clear();
  interp().call({"event", "generate", inner.path(), "<<Poke>>"});
  EXPECT_EQ(calls, (std::vector<std::string>{"own", "toplevel"}));
}

TEST_F(TkLayer, BindReplacesTheSequenceAndReleasesTheOldHandler) {
  Toplevel window;
  interp().update();
  std::vector<std::string> calls;
  window.bind("<<Poke>>", [&](const Event&) { calls.push_back("old"); });
  // Read after the first bind, so a clean replacement leaves it equal: one box gained for the new
  // handler, one released for the old.
  std::size_t before = Interp::live_boxes();
  window.bind("<<Poke>>", [&](const Event&) { calls.push_back("new"); });
  EXPECT_EQ(Interp::live_boxes(), before);
  interp().call({"event", "generate", window.path(), "<<Poke>>"});
  EXPECT_EQ(calls, (std::vector<std::string>{"new"}));
}

TEST_F(TkLayer, AHandlerThatRebindsItsOwnSequenceRunsToItsEnd) {
  Toplevel window;
  interp().update();
  int runs = 0;
  // The handler is a named std::function so that it can pass itself to bind again. It captures by
  // reference, which holds because both events are handled before the test returns.
  std::function<void(const Event&)> handler = [&](const Event&) {
    window.bind("<<Poke>>", handler);  // replaces, and so deletes, the running command
    ++runs;
  };
  window.bind("<<Poke>>", handler);
  interp().call({"event", "generate", window.path(), "<<Poke>>"});
  interp().call({"event", "generate", window.path(), "<<Poke>>"});
  // The first event proves that the handler reached its end after deleting its own command, the
  // second that the handler it bound in its place works.
  EXPECT_EQ(runs, 2);
}

TEST_F(TkLayer, AnExceptionInACallbackReachesTheErrorHandlerAndTheLoopGoesOn) {
  bool next_ran = false;
  interp().after(0, [] { throw std::runtime_error("tick failed: no widget"); });
  interp().after(5, [&] { next_ran = true; });
  // Tcl reports a background error from an idle callback: on a slow run both timers are due
  // before it, so wait for the report as well.
  ASSERT_TRUE(pump_until([&] { return next_ran && !test::background_errors().empty(); }));
  // Also empties the list; otherwise the fixture would report this intended error as a failure.
  expect_background_errors({"tick failed: no widget"});
}

TEST_F(TkLayer, ATclErrorCarriesTheInterpretersMessage) {
  try {
    interp().call({"winfo", "screenwidth", ".no_such_window"});
    FAIL() << "expected a TclError";
  } catch (const TclError& e) {
    EXPECT_STREQ(e.what(), "bad window path name \".no_such_window\"");
    // 1 is Tcl's TCL_ERROR.
    EXPECT_EQ(e.code(), 1);
  }
}

// Texts that would run code if they were ever pasted into a script.
const char* const kHostileTexts[] = {"[exit 7]", "$env(HOME)", "x}; exit 7; #", "{", "\\", "[touch_marker]"};

TEST_F(TkLayer, HostileTextsAreShownLiterally) {
  bool ran = false;
  interp().create_command([&](const std::vector<std::string>&) {
    ran = true;
    return std::string();
  });
  // The command is renamed so that the text "[touch_marker]" would call it if Tk evaluated the
  // text as a script. That would set the flag, which has to stay false to the end.
  interp().call({"rename", interp().create_command([&](const std::vector<std::string>&) {
                   ran = true;
                   return std::string();
                 }),
                 "touch_marker"});
  Toplevel window;
  StringVar text;
  Label by_variable(window, {{"-textvariable", text.name()}});
  for (const char* hostile : kHostileTexts) {
    SCOPED_TRACE(hostile);
    Label by_option(window, {{"-text", hostile}});
    by_option.pack();
    text.set(hostile);
    window.title(hostile);
    interp().update();
    EXPECT_EQ(by_option.cget("-text"), hostile);
    EXPECT_EQ(by_variable.cget("-text"), hostile);
    EXPECT_EQ(text.get(), hostile);
    EXPECT_EQ(window.title(), hostile);
  }
  EXPECT_FALSE(ran);
  // Deleted by its new name, since the generated one no longer exists after the rename.
  interp().delete_command("touch_marker");
}

// Bytes as Tk shows them: a NUL as its mark, each piece that is not UTF-8 as one U+FFFD.
TEST(ShownText, MarksNulAndReplacesWhatIsNotUtf8) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string shown;
  };
  // Texts with a NUL are built with their length, as a plain literal would end at the first one:
  // "Wel\0come" is 3 + 1 + 4 = 8 bytes. Some literals are split so that a following letter is not
  // read as another hex digit. The number of marks follows how far a sequence was valid: E2 82 is
  // a good start cut short and gives one mark, while after E0 the byte 80 is already not allowed,
  // so E0 80 AF gives three.
  const Case cases[] = {
      {"plain", "Welcome", "Welcome"},
      {"a NUL inside", std::string("Wel\0come", 8), "Wel\u2400come"},
      {"a NUL at each end", std::string("\0A\0", 3), "\u2400A\u2400"},
      {"UTF-8 of two, three and four bytes", "\u00e9\u20ac\U0001F600", "\u00e9\u20ac\U0001F600"},
      {"a stray continuation byte",
       "a\x80"
       "b",
       "a\uFFFDb"},
      {"a byte no UTF-8 has", "W\xff", "W\uFFFD"},
      {"a sequence cut short, replaced once",
       "\xe2\x82"
       "A",
       "\uFFFDA"},
      {"a sequence cut at the end", "A\xf0\x9f\x98", "A\uFFFD"},
      {"Tcl's own NUL, an overlong form", "\xc0\x80", "\uFFFD\uFFFD"},
      {"an overlong three-byte form", "\xe0\x80\xaf", "\uFFFD\uFFFD\uFFFD"},
      {"a surrogate", "\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shown_text(c.bytes), c.shown);
  }
}

// Every way a text reaches Tk shows it whole, and every way back reads it with its length: a
// label by option and by variable (drawn as wide as the marked text), a window title, a
// variable, a command's result.
TEST_F(TkLayer, TextWithANulOrBytesThatAreNotUtf8IsShownWhole) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string shown;
  };
  // In the last row C3 opens a two-byte sequence that FF cannot continue, and FF is invalid by
  // itself, so there are two marks.
  const Case cases[] = {
      {"a NUL inside", std::string("Wel\0come", 8), "Wel\u2400come"},
      {"a NUL first", std::string("\0Talk", 5), "\u2400Talk"},
      {"not UTF-8", "W\xc3\xff", "W\uFFFD\uFFFD"},
  };
  Toplevel window;
  StringVar text;
  Label by_variable(window, {{"-textvariable", text.name()}});
  by_variable.pack();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Label by_option(window, {{"-text", c.bytes}});
    // The reference for the widths below: a label given the expected text directly, with the same
    // default font and border as the other two.
    Label written_out(window, {{"-text", c.shown}});
    by_option.pack();
    written_out.pack();
    text.set(c.bytes);
    window.title(c.bytes);
    interp().update();
    EXPECT_EQ(by_option.cget("-text"), c.shown);
    EXPECT_EQ(by_variable.cget("-text"), c.shown);
    EXPECT_EQ(text.get(), c.shown);
    EXPECT_EQ(window.title(), c.shown);
    // Counts characters inside Tcl: the first row gives 8 on both sides, where a text cut at its
    // NUL would give 3.
    EXPECT_EQ(interp().call({"string", "length", c.bytes}), interp().call({"string", "length", c.shown}));
    const std::string width = interp().call({"winfo", "reqwidth", written_out.path()});
    EXPECT_EQ(interp().call({"winfo", "reqwidth", by_variable.path()}), width);
    EXPECT_EQ(interp().call({"winfo", "reqwidth", by_option.path()}), width);
  }
}

TEST_F(TkLayer, IntVarReadsWhatTkStoredAndRefusesText) {
  IntVar number;
  number.set(25);
  EXPECT_EQ(number.get(), 25);
  // Stored without going through the wrapper, as a widget tied to the variable could do; the
  // refusal comes when the value is read.
  interp().call({"set", number.name(), "abc"});
  EXPECT_THROW(number.get(), TclError);
}

TEST_F(TkLayer, AVariableOrFontOutlivingItsInterpreterMakesNoCall) {
  // Held by pointers so that the interpreter can go first. As plain locals the font and the
  // variable would be destroyed before it, and the case would not arise.
  auto second = std::make_unique<Interp>();
  auto variable = std::make_unique<StringVar>(*second, "x");
  auto font = std::make_unique<Font>("Helvetica", *second);
  second.reset();
  variable.reset();  // would crash if it called into the deleted interpreter
  font.reset();
  SUCCEED();
}

TEST_F(TkLayer, ANamedFontIsSharedByEveryWidgetThatNamesIt) {
  Toplevel window;
  Font font("Helvetica");
  Label a(window, {{"-font", font.name()}});
  Label b(window, {{"-font", font.name()}});
  EXPECT_EQ(font.size(), 0);
  font.size(42);
  EXPECT_EQ(font.size(), 42);
  // Asked through the label's own option: the label holds the font's name and not a copy of its
  // settings, so the size set afterwards applies to it.
  EXPECT_EQ(interp().call({"font", "configure", a.cget("-font"), "-size"}), "42");
  EXPECT_EQ(b.cget("-font"), font.name());
}

TEST_F(TkLayer, WindowManagerCallsReachTheWindow) {
  Toplevel window;
  window.geometry("300x200+10+20");
  window.title("Timer");
  interp().update();
  EXPECT_EQ(window.title(), "Timer");
  // Compares the size alone, the seven characters of "300x200", because a window manager may put
  // the window somewhere other than asked.
  EXPECT_EQ(window.geometry().substr(0, 7), "300x200");
  window.withdraw();
  EXPECT_EQ(window.state(), "withdrawn");
  window.deiconify();
  EXPECT_EQ(window.state(), "normal");
  interp().update();
  // The window manager confirms the stacking state asynchronously.
  window.attributes("-topmost", 1);
  EXPECT_TRUE(pump_until([&] { return window.attribute("-topmost") == "1"; }));
  window.attributes("-topmost", 0);
  EXPECT_TRUE(pump_until([&] { return window.attribute("-topmost") == "0"; }));
}

TEST_F(TkLayer, MenusAndOptionMenusKeepTheirEntries) {
  Toplevel window;
  IntVar chosen;
  // A tear-off entry would take index 0, and the count and indexes below would all be off by one.
  Menu menu(window, {{"-tearoff", 0}});
  int picked = -1;
  // The callback reads the variable and not its own v, so it also proves that Tk stores the
  // entry's value before it runs the command: invoking index 2 gives 20.
  for (int v : {30, 25, 20}) menu.add_radiobutton(std::to_string(v), chosen, v, [&] { picked = chosen.get(); });
  EXPECT_EQ(menu.entry_count(), 3);
  EXPECT_EQ(menu.entry_cget(1, "-label"), "25");
  menu.invoke(2);
  EXPECT_EQ(picked, 20);

  StringVar caption(interp(), "SUBTRACT TIME -");
  OptionMenu options(window, caption, {"1", "2", "3"});
  Menu shown = options.menu();
  // Three entries for three values: the caption is shown on the button but is not a choice in the
  // menu.
  EXPECT_EQ(shown.entry_count(), 3);
  EXPECT_EQ(shown.entry_cget(0, "-label"), "1");
  EXPECT_EQ(options.cget("-textvariable"), caption.name());
}

// A widget of a kind that holds its own kind is given its parent, never copied from it.
static_assert(!std::is_copy_constructible_v<Frame> && !std::is_copy_constructible_v<Menu>,
              "Frame child(frame) would copy the handle instead of making a child");
static_assert(!std::is_copy_constructible_v<Label> && !std::is_copy_constructible_v<Menubutton>);
// Moving hands a widget on without making another; a plain Widget can be copied because it serves
// as a further handle on the same window.
static_assert(std::is_move_constructible_v<Frame> && std::is_copy_constructible_v<Widget>);

TEST_F(TkLayer, AFrameInAFrameAndAMenuInAMenuAreChildren) {
  Toplevel window;
  Frame outer(window);
  Frame inner(outer, {});
  EXPECT_EQ(interp().call({"winfo", "parent", inner.path()}), outer.path());
  EXPECT_EQ(interp().call({"winfo", "class", inner.path()}), "TFrame");

  Menu bar(window, {{"-tearoff", 0}});
  Menu cascade(bar, {{"-tearoff", 0}});
  EXPECT_EQ(interp().call({"winfo", "parent", cascade.path()}), bar.path());

  // A second handle on the same widget is a Widget; a moved frame keeps its widget.
  Widget handle = outer;
  EXPECT_EQ(handle.path(), outer.path());
  // Saved before the move, since the moved-from frame should not be asked for its path afterwards.
  const std::string path = inner.path();
  Frame moved(std::move(inner));
  EXPECT_EQ(moved.path(), path);
  EXPECT_TRUE(moved.exists());
}

TEST_F(TkLayer, PackAndForgetChangeTheManager) {
  Toplevel window;
  Label label(window, {{"-text", "x"}});
  EXPECT_EQ(label.manager(), "");
  label.pack({{"-fill", "both"}, {"-expand", "yes"}, {"-padx", 3}, {"-pady", 2}});
  EXPECT_EQ(label.manager(), "pack");
  // Forgetting takes the label out of the layout without destroying it, so its manager can still
  // be asked for and is empty again.
  label.pack_forget();
  EXPECT_EQ(label.manager(), "");
}

}  // namespace
}  // namespace kelvo::tk
