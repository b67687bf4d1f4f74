// One copy of the Tk and platform layers in the process: they live in the shared UI library,
// and the timers' libraries use its exports instead of carrying a copy of their own. A copy
// would split the default interpreter, the display-loss hooks and the audio player between
// libraries as soon as the loader stopped merging them (hidden visibility, -Bsymbolic, LTO).
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::test {
namespace {

// Everything a command prints on stdout; fails the test unless it exits with status 0.
std::string output_of(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return "";
  }
  std::string out;
  std::array<char, 4096> buffer{};
  while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  const int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << " failed";
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The demangled names of the dynamic symbols a library defines ("T", "W", "u", ...), or of
// those it takes from other libraries ("U").
std::vector<std::string> dynamic_symbols(const std::string& library, bool defined) {
  const std::string command =
      std::string(KELVO_NM) + " -D -C " + (defined ? "--defined-only " : "--undefined-only ") + "'" + library + "'";
  std::vector<std::string> names;
  for (const std::string& line : lines_of(output_of(command))) {
    // "<address> <type> <name>" when defined, "<spaces> U <name>" when not.
    const std::size_t type = line.find_first_not_of(' ', line.find(' '));
    if (type == std::string::npos || type + 2 > line.size()) continue;
    names.push_back(line.substr(type + 2));
  }
  return names;
}

// The qualified name a demangled symbol belongs to, without what surrounds it: the return type
// of a template function, the parameter list, and the words of typeinfo, vtables and thunks.
std::string owner_of(std::string_view symbol) {
  for (std::string_view words :
       {"typeinfo name for ", "typeinfo for ", "vtable for ", "VTT for ", "construction vtable for ",
        "guard variable for ", "non-virtual thunk to ", "virtual thunk to ", "covariant return thunk to "}) {
    if (symbol.starts_with(words)) symbol.remove_prefix(words.size());
  }
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < symbol.size(); ++i) {
    const char c = symbol[i];
    if (c == '(' && depth == 0) return std::string(symbol.substr(start, i - start));
    if (c == '<' || c == '(') ++depth;
    if ((c == '>' || c == ')') && depth > 0) --depth;
    if (c == ' ' && depth == 0) start = i + 1;
  }
  return std::string(symbol.substr(start));
}

bool of_ui_layers(const std::string& symbol) {
  const std::string owner = owner_of(symbol);
  return owner.starts_with("kelvo::tk::") || owner.starts_with("kelvo::platform::");
}

TEST(UiLibrary, TheOwnerOfASymbolIsItsQualifiedName) {
  struct Case {
    const char* symbol;
    bool ui;  // of the Tk or the platform layer
  } const cases[] = {
      {"kelvo::tk::Interp::current()", true},
      {"kelvo::tk::ACTIVE", true},                           // an inline variable
      {"typeinfo for kelvo::platform::LibraryError", true},  // an exception's type
      {"vtable for kelvo::tk::TclError", true},
      {"std::basic_string<char> kelvo::tk::join<int>(int)", true},  // a template's return type goes first
      {"kelvo::platform::play_wav(std::string const&)", true},
      {"kelvo::TimerScreenOne::next_event(int, kelvo::tk::Event const*)", false},  // a parameter from tk
      {"std::unique_ptr<kelvo::tk::StringVar, std::default_delete<kelvo::tk::StringVar> >::~unique_ptr()", false},
      {"kelvo::runtimer::pack_text_label(kelvo::tk::Label&)", false},
      {"kelvo::ImpromptuScreenOne::ImpromptuScreenOne(kelvo::HostWindow&)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(of_ui_layers(c.symbol), c.ui) << c.symbol;
}

// What the shared UI library defines, so that an empty or unreadable list cannot pass below.
TEST(UiLibrary, DefinesTheStateEveryLibrarySharesAndItsTypes) {
  const std::vector<std::string> defined = dynamic_symbols(KELVO_UI_FILE, true);
  const char* const wanted_symbols[] = {
      "kelvo::tk::Interp::current()",          "kelvo::tk::Interp::live_boxes()",
      "kelvo::platform::display_loss_hooks()", "kelvo::platform::DisplayLossHook::~DisplayLossHook()",
      "kelvo::platform::plays_started()",      "kelvo::platform::close_audio()",
      "typeinfo for kelvo::tk::TclError",      "typeinfo for kelvo::platform::LibraryError",
  };
  for (const char* wanted : wanted_symbols) {
    EXPECT_NE(std::find(defined.begin(), defined.end(), wanted), defined.end()) << wanted;
  }
  // Nothing of its own beyond the two layers: the internals stay hidden.
  for (const std::string& symbol : defined) {
    if (owner_of(symbol).starts_with("kelvo::")) {
      EXPECT_TRUE(of_ui_layers(symbol)) << symbol;
    }
  }
}

TEST(UiLibrary, TheTimersDefineNoSymbolOfTheTkOrPlatformLayer) {
  for (const char* library : {KELVO_RUNTIMER_FILE, KELVO_QUICKTIMER_FILE}) {
    SCOPED_TRACE(library);
    const std::vector<std::string> defined = dynamic_symbols(library, true);
    EXPECT_FALSE(defined.empty());
    for (const std::string& symbol : defined) EXPECT_FALSE(of_ui_layers(symbol)) << symbol;
  }
}

// Each timer loads the one shared UI library and takes the audio player and the rest from it.
TEST(UiLibrary, TheTimersLoadTheSharedUiLibraryAndCallIntoIt) {
  for (const char* library : {KELVO_RUNTIMER_FILE, KELVO_QUICKTIMER_FILE}) {
    SCOPED_TRACE(library);
    const std::string dynamic = output_of(std::string(KELVO_READELF) + " -d '" + library + "'");
    EXPECT_NE(dynamic.find("Shared library: [" KELVO_UI_SONAME "]"), std::string::npos) << dynamic;
    const std::vector<std::string> used = dynamic_symbols(library, false);
    const bool plays = std::any_of(used.begin(), used.end(), [](const std::string& symbol) {
      return symbol.starts_with("kelvo::platform::play_wav(");
    });
    EXPECT_TRUE(plays);
  }
  const std::vector<std::string> used = dynamic_symbols(KELVO_RUNTIMER_FILE, false);
  const bool hooks = std::any_of(used.begin(), used.end(), [](const std::string& symbol) {
    return symbol.starts_with("kelvo::platform::DisplayLossHook::DisplayLossHook(");
  });
  EXPECT_TRUE(hooks) << "the schedule timer registers its records through the shared display-loss hooks";
}

// What the first window does not need is opened when first used: no library of those loads, and
// is relocated, at every start.
TEST(UiLibrary, TheProgramAndItsLibrariesLinkNothingOpenedOnDemand) {
  const char* const on_demand[] = {
      "libglib-2.0",  // the title filter's Unicode tables
      "libgio-2.0",   // desktop notifications
      "libqrencode",  // the sharing links' codes
      "libsystemd",   // the desktop's colour scheme
      "libSDL2",      // the alert sounds
      "libsoup-3.0",  // the sharing server
      "liblo",        // OSC, from control surfaces
  };
  for (const char* file :
       {KELVO_PROGRAM_FILE, KELVO_UI_FILE, KELVO_DB_FILE, KELVO_RUNTIMER_FILE, KELVO_QUICKTIMER_FILE}) {
    SCOPED_TRACE(file);
    const std::string dynamic = output_of(std::string(KELVO_READELF) + " -d '" + file + "'");
    EXPECT_NE(dynamic.find("(NEEDED)"), std::string::npos) << dynamic;
    for (const char* library : on_demand) {
      EXPECT_EQ(dynamic.find(std::string("Shared library: [") + library), std::string::npos) << library;
    }
  }
}

}  // namespace
}  // namespace kelvo::test
