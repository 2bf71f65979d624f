// The curses side of the console: the only file that talks to the terminal library.
#include "platform/terminal.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <langinfo.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <stdexcept>
#include <string_view>

#include "platform/cp437.h"
#include "platform/keys.h"

namespace quillary {

// The decoder's copy of the library's key codes must agree with the header.
static_assert(curses_key::kDown == KEY_DOWN && curses_key::kUp == KEY_UP);
static_assert(curses_key::kLeft == KEY_LEFT && curses_key::kRight == KEY_RIGHT);
static_assert(curses_key::kHome == KEY_HOME && curses_key::kBackspace == KEY_BACKSPACE);
static_assert(curses_key::kF0 == KEY_F0 && curses_key::kF0 + 10 == KEY_F(10));
static_assert(curses_key::kDeleteChar == KEY_DC && curses_key::kInsertChar == KEY_IC);
static_assert(curses_key::kNextPage == KEY_NPAGE && curses_key::kPreviousPage == KEY_PPAGE);
static_assert(curses_key::kEnter == KEY_ENTER && curses_key::kBackTab == KEY_BTAB);
static_assert(curses_key::kKeypadUpperLeft == KEY_A1 && curses_key::kKeypadUpperRight == KEY_A3);
static_assert(curses_key::kKeypadLowerLeft == KEY_C1 && curses_key::kKeypadLowerRight == KEY_C3);
static_assert(curses_key::kEndKey == KEY_END && curses_key::kFind == KEY_FIND);
static_assert(curses_key::kNext == KEY_NEXT && curses_key::kPrevious == KEY_PREVIOUS);
static_assert(curses_key::kSelect == KEY_SELECT && curses_key::kShiftDeleteChar == KEY_SDC);
static_assert(curses_key::kShiftEnd == KEY_SEND && curses_key::kShiftHome == KEY_SHOME);
static_assert(curses_key::kShiftInsertChar == KEY_SIC && curses_key::kShiftLeft == KEY_SLEFT);
static_assert(curses_key::kShiftNext == KEY_SNEXT && curses_key::kShiftPrevious == KEY_SPREVIOUS);
static_assert(curses_key::kShiftRight == KEY_SRIGHT && curses_key::kResize == KEY_RESIZE);
static_assert(curses_key::kMax == KEY_MAX && kPrivateKeyBase + 256 < 0xFFFF);

namespace {

// The curses colour of each PC colour 0-7 (the PC counts blue, green, cyan, red,
// magenta, brown, white; curses red, green, yellow, blue, magenta, cyan, white).
constexpr std::array<short, 8> kCursesColour = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                                COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                                COLOR_YELLOW, COLOR_WHITE};

// Colour pair of a PC foreground (0-15, or 0-7 without a 16-colour palette) and
// background. The index is flipped so that white on black, the PC default, is pair 0.
constexpr short pair_of(int fg, int bg) {
  return static_cast<short>((fg * 8 + bg) ^ (7 * 8));
}

constexpr int kEscDelayMs = 25;
constexpr double kShortestAudibleTicks = 0.5;

// --- State the signal handler may touch -------------------------------------------------
// The handler cannot call curses; it writes the terminal's own reset strings, prepared
// while the backend starts, and puts the saved terminal modes back.

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                                 SIGBUS, SIGFPE,  SIGILL, SIGABRT};
struct sigaction g_previous[std::size(kFatalSignals)];
volatile sig_atomic_t g_active = 0;
char g_reset_bytes[512];
size_t g_reset_length = 0;
struct termios g_saved_modes;
bool g_have_saved_modes = false;

TerminalBackend* g_backend = nullptr;
SCREEN* g_screen = nullptr;
bool g_atexit_registered = false;

void write_all(const char* bytes, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = write(STDOUT_FILENO, bytes + done, length - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

extern "C" void on_fatal_signal(int sig) {
  if (g_active) {
    g_active = 0;
    write_all(g_reset_bytes, g_reset_length);
    if (g_have_saved_modes) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_modes);
  }
  // SA_RESETHAND has already put the default action back; the signal is blocked while
  // the handler runs and takes effect as soon as it returns.
  raise(sig);
}

// SIGTSTP (sent by another program: in raw mode Ctrl-Z is a key) stops the program
// with the terminal given back, as at a fatal signal; when it is continued it takes the
// terminal again (its modes, the full-screen and keypad strings) and redraws the grid at
// its next present or key read. The backend handles the signal itself: were it left to
// the library, every refresh would change the signal's action twice (two system calls
// per refresh while a printed run shows its progress).
struct termios g_program_modes;
bool g_have_program_modes = false;
char g_resume_bytes[128];
size_t g_resume_length = 0;
volatile sig_atomic_t g_resumed = 0;
struct sigaction g_previous_stop;

extern "C" void on_stop_signal(int);

void catch_stop_signal(struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &action, previous);
}

extern "C" void on_stop_signal(int) {
  const int saved_errno = errno;
  const bool had_terminal = g_active != 0;
  if (had_terminal) {
    write_all(g_reset_bytes, g_reset_length);
    if (g_have_saved_modes) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_modes);
  }
  // The default action stops the program once the signal, blocked while this handler
  // runs, is let through; the handler goes on when the program is continued.
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, nullptr);
  raise(SIGTSTP);
  sigset_t just_stop;
  sigemptyset(&just_stop);
  sigaddset(&just_stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &just_stop, nullptr);
  sigprocmask(SIG_BLOCK, &just_stop, nullptr);
  catch_stop_signal(nullptr);
  if (had_terminal) {
    if (g_have_program_modes) tcsetattr(STDIN_FILENO, TCSANOW, &g_program_modes);
    write_all(g_resume_bytes, g_resume_length);
    g_resumed = 1;
  }
  errno = saved_errno;
}

extern "C" void restore_at_exit() {
  if (g_backend != nullptr) g_backend->restore();
}

bool is_string_capability(const char* s) {
  return s != nullptr && s != reinterpret_cast<const char*>(-1) && *s != '\0';
}

// Appends terminal control bytes, without their padding marks ($<n>), to bytes a signal
// handler writes.
template <size_t N>
void append_control_bytes(const char* s, char (&bytes)[N], size_t* length) {
  if (s == nullptr) return;
  for (; *s != '\0'; ++s) {
    if (s[0] == '$' && s[1] == '<') {
      const char* close = std::strchr(s, '>');
      if (close != nullptr) {
        s = close;
        continue;
      }
    }
    if (*length + 1 < N) bytes[(*length)++] = *s;
  }
}

void append_reset_bytes(const char* s) {
  append_control_bytes(s, g_reset_bytes, &g_reset_length);
}

void append_reset_capability(const char* name) {
  const char* s = tigetstr(name);
  if (is_string_capability(s)) append_reset_bytes(s);
}

void append_resume_capability(const char* name) {
  const char* s = tigetstr(name);
  if (is_string_capability(s)) append_control_bytes(s, g_resume_bytes, &g_resume_length);
}

// What the handlers write and set, from the terminal's description and its modes as the
// program has set them (style_reset: the bytes that give back the terminal's own cursor
// style), then the handlers of the fatal signals.
void install_signal_handlers(const std::string& style_reset) {
  g_reset_length = 0;
  for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) append_reset_capability(cap);
  append_reset_bytes(style_reset.c_str());
  g_resume_length = 0;
  for (const char* cap : {"smcup", "smkx"}) append_resume_capability(cap);
  g_have_program_modes = tcgetattr(STDIN_FILENO, &g_program_modes) == 0;

  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    sigaction(kFatalSignals[i], &action, &g_previous[i]);
  }
}

void remove_signal_handlers() {
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    sigaction(kFatalSignals[i], &g_previous[i], nullptr);
  }
  sigaction(SIGTSTP, &g_previous_stop, nullptr);
}

// True for the UTF-8 codeset under any of its spellings (UTF-8, utf8, ...).
bool is_utf8(const char* codeset) {
  std::string name;
  for (const char* p = codeset; p != nullptr && *p != '\0'; ++p) {
    if (std::isalnum(static_cast<unsigned char>(*p))) {
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    }
  }
  return name == "utf8";
}

// Takes the character set from the environment (the terminal's encoding) and nothing
// else: number formatting and the rest stay those of the "C" locale, so the program
// behaves the same under every locale. Returns whether the characters are UTF-8.
bool adopt_terminal_charset() {
  const char* all = std::setlocale(LC_ALL, "");
  std::string ctype = all != nullptr ? std::setlocale(LC_CTYPE, nullptr) : "C";
  std::setlocale(LC_ALL, "C");
  std::setlocale(LC_CTYPE, ctype.c_str());
  return is_utf8(nl_langinfo(CODESET));
}

chtype acs_char(cp437::Acs symbol) {
  using cp437::Acs;
  switch (symbol) {
    case Acs::kHLine:
      return ACS_HLINE;
    case Acs::kVLine:
      return ACS_VLINE;
    case Acs::kUpperLeft:
      return ACS_ULCORNER;
    case Acs::kUpperRight:
      return ACS_URCORNER;
    case Acs::kLowerLeft:
      return ACS_LLCORNER;
    case Acs::kLowerRight:
      return ACS_LRCORNER;
    case Acs::kTeeRight:
      return ACS_LTEE;
    case Acs::kTeeLeft:
      return ACS_RTEE;
    case Acs::kTeeDown:
      return ACS_TTEE;
    case Acs::kTeeUp:
      return ACS_BTEE;
    case Acs::kPlus:
      return ACS_PLUS;
    case Acs::kCheckerBoard:
      return ACS_CKBOARD;
    case Acs::kBlock:
      return ACS_BLOCK;
    case Acs::kBullet:
      return ACS_BULLET;
    case Acs::kDegree:
      return ACS_DEGREE;
    case Acs::kPlusMinus:
      return ACS_PLMINUS;
    case Acs::kGreaterEqual:
      return ACS_GEQUAL;
    case Acs::kLessEqual:
      return ACS_LEQUAL;
    case Acs::kPi:
      return ACS_PI;
    case Acs::kSterling:
      return ACS_STERLING;
    case Acs::kArrowUp:
      return ACS_UARROW;
    case Acs::kArrowDown:
      return ACS_DARROW;
    case Acs::kArrowLeft:
      return ACS_LARROW;
    case Acs::kArrowRight:
      return ACS_RARROW;
    case Acs::kDiamond:
      return ACS_DIAMOND;
    case Acs::kNone:
      break;
  }
  return ' ';
}

bool is_blank(uint8_t ch) {
  return ch == ' ' || ch == 0 || ch == 255;
}

}  // namespace

TerminalBackend::TerminalBackend() {
  if (g_backend != nullptr) throw std::logic_error("the terminal is already in use");
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    throw std::runtime_error("standard input and output must be a terminal");
  }
  utf8_ = adopt_terminal_charset();
  g_have_saved_modes = tcgetattr(STDIN_FILENO, &g_saved_modes) == 0;

  // The size always comes from the terminal itself, never from LINES and COLUMNS.
  use_env(TRUE);
  use_tioctl(TRUE);
  // Caught before the library starts, so that it leaves the signal to the backend.
  catch_stop_signal(&g_previous_stop);
  g_screen = newterm(nullptr, stdout, stdin);
  if (g_screen == nullptr) {
    sigaction(SIGTSTP, &g_previous_stop, nullptr);
    const char* term = std::getenv("TERM");
    throw std::runtime_error(std::string("cannot drive a terminal of type \"") +
                             (term != nullptr ? term : "") + "\"");
  }
  raw();  // Ctrl-C, Ctrl-Z, Ctrl-S and Ctrl-Q reach the program as keys
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  // A refresh goes out whole even with keys waiting: the program shows its grid before
  // it reads them, and while a run works the screen must not wait for them. (It also
  // saves the two polls of standard input that the check for them costs each refresh.)
  typeahead(-1);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  set_escdelay(kEscDelayMs);

  if (has_colors() && start_color() == OK) {
    if (COLORS >= 16 && COLOR_PAIRS >= 128) {
      colours_ = Colours::kSixteen;
    } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
      colours_ = Colours::kEight;
    }
  }
  if (colours_ != Colours::kNone) {
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    const int foregrounds = colours_ == Colours::kSixteen ? 16 : 8;
    for (int fg = 0; fg < foregrounds; ++fg) {
      for (int bg = 0; bg < 8; ++bg) {
        const short pair = pair_of(fg, bg);
        if (pair == 0) continue;
        init_pair(pair, static_cast<short>(kCursesColour[fg & 7] + (fg >= 8 ? 8 : 0)),
                  kCursesColour[bg]);
      }
    }
  }
  register_keys();

  // The cursor style, where the description can set it; on the way out the terminal's
  // own style comes back (not Se, which the descriptions give as a steady block).
  if (const char* style = tigetstr("Ss"); is_string_capability(style)) {
    style_capability_ = style;
    style_reset_ = style_bytes(kStyleTerminalDefault);
  }

  install_signal_handlers(style_reset_);
  if (!g_atexit_registered) {
    std::atexit(restore_at_exit);
    g_atexit_registered = true;
  }
  g_backend = this;
  active_ = true;
  g_active = 1;

  too_small_ = LINES < kRows || COLS < kColumns;
  if (too_small_) {
    show_enlarge_request();
  } else {
    werase(stdscr);
    wrefresh(stdscr);
  }
}

TerminalBackend::~TerminalBackend() {
  restore();
}

void TerminalBackend::restore() {
  if (!active_) return;
  active_ = false;
  g_active = 0;
  endwin();
  if (!style_reset_.empty()) send_control(style_reset_);
  remove_signal_handlers();
  if (g_screen != nullptr) {
    delscreen(g_screen);
    g_screen = nullptr;
  }
  g_backend = nullptr;

  // Leaving full-screen mode brings back the terminal's earlier contents. A last screen
  // that still shows something (the message of a fatal stop) is written out, so the
  // operator can read it after the program has ended.
  int last_row = -1;
  for (int r = 0; r < kRows; ++r) {
    for (const Cell& cell : grid_[r]) {
      if (!is_blank(cell.ch)) last_row = r;
    }
  }
  std::string text;
  for (int r = 0; r <= last_row; ++r) {
    std::string line;
    size_t used = 0;
    for (const Cell& cell : grid_[r]) {
      if (utf8_) {
        cp437::append_utf8(line, cp437::to_unicode(cell.ch));
      } else {
        line += cp437::ascii_fallback(cell.ch);
      }
      if (!is_blank(cell.ch)) used = line.size();
    }
    line.resize(used);
    text += line;
    text += '\n';
  }
  if (!text.empty()) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    // Wait until the terminal has taken the text: one that watches for the program's
    // end (a terminal multiplexer) may otherwise drop what was still in transit.
    tcdrain(STDOUT_FILENO);
  }
}

void TerminalBackend::register_keys() {
  // Ctrl-modified keys named by the terminal description get codes from the library at
  // run time; the decoder learns them. A description that names the string but has no
  // code for it gets a private code.
  for (const KeyCapability& cap : ctrl_key_capabilities()) {
    const char* s = tigetstr(cap.name);
    if (s == nullptr || s == reinterpret_cast<const char*>(-1) || *s == '\0') continue;
    const int code = key_defined(s);
    if (code > 0) {
      decoder_.bind(code, cap.scan);
    } else if (code == 0) {
      define_key(s, private_key_code(cap.scan));
    }
  }
  // The usual sequences the description does not know are added with private codes; a
  // known one whose code the decoder cannot place is bound as well.
  for (const KeySequence& seq : known_sequences()) {
    const std::string bytes(seq.bytes);
    const int code = key_defined(bytes.c_str());
    if (code == 0) {
      define_key(bytes.c_str(), private_key_code(seq.scan));
    } else if (code > 0 && decoder_.from_key_code(code).empty()) {
      decoder_.bind(code, seq.scan);
    }
  }
}

void TerminalBackend::present(const Grid& grid, const CursorState& cursor) {
  grid_ = grid;
  cursor_ = cursor;
  if (!active_ || too_small_) return;
  if (g_resumed != 0) {
    // Continued after a stop: the terminal shows something else, with the normal cursor
    // that giving it back left (the library is told, so that it sends the cursor again).
    g_resumed = 0;
    forget_shown();
    curs_set(1);
  }
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      if (shown_valid_ && shown_[r][c] == grid[r][c]) continue;
      draw_cell(r, c, grid[r][c]);
      shown_[r][c] = grid[r][c];
    }
  }
  shown_valid_ = true;
  place_cursor(cursor);
  wrefresh(stdscr);
}

void TerminalBackend::draw_cell(int row, int column, Cell cell) {
  const int fg = cell.attr & 0x0F;
  const int bg = (cell.attr >> 4) & 0x07;
  attr_t attrs = A_NORMAL;
  short pair = 0;
  switch (colours_) {
    case Colours::kSixteen:
      pair = pair_of(fg, bg);
      break;
    case Colours::kEight:
      pair = pair_of(fg & 7, bg);
      if (fg >= 8) attrs |= A_BOLD;
      break;
    case Colours::kNone:
      if (bg != 0) attrs |= A_REVERSE;
      if (fg >= 8) attrs |= A_BOLD;
      break;
  }
  if (cell.attr & 0x80) attrs |= A_BLINK;

  if (utf8_) {
    wchar_t text[2] = {static_cast<wchar_t>(cp437::to_unicode(cell.ch)), L'\0'};
    if (wcwidth(text[0]) != 1) text[0] = static_cast<wchar_t>(cp437::ascii_fallback(cell.ch));
    cchar_t wide;
    setcchar(&wide, text, attrs, pair, nullptr);
    mvwadd_wch(stdscr, row, column, &wide);
  } else {
    const cp437::Acs symbol = cp437::acs_symbol(cell.ch);
    const chtype ch =
        symbol != cp437::Acs::kNone
            ? acs_char(symbol)
            : static_cast<chtype>(static_cast<unsigned char>(cp437::ascii_fallback(cell.ch)));
    mvwaddch(stdscr, row, column, ch | attrs | COLOR_PAIR(pair));
  }
}

std::string TerminalBackend::style_bytes(int style) const {
  const char* bytes = tiparm(style_capability_.c_str(), style);
  return bytes != nullptr ? bytes : "";
}

// putp() writes through standard output, beside the library's own output buffer (which
// is empty between refreshes): the bytes go out at once, ahead of the next refresh.
void TerminalBackend::send_control(const std::string& bytes) {
  putp(bytes.c_str());
  std::fflush(stdout);
}

// Only a change of the cursor is sent, so a key that leaves the shape alone costs no
// more output than before.
void TerminalBackend::place_cursor(const CursorState& cursor) {
  const CursorCommand command = cursor_command(cursor, !style_capability_.empty());
  if (command.visibility != shown_cursor_mode_) {
    curs_set(command.visibility);  // a terminal that cannot do it keeps its cursor
    shown_cursor_mode_ = command.visibility;
  }
  if (command.style != kStyleNone && command.style != shown_cursor_style_) {
    send_control(style_bytes(command.style));
    shown_cursor_style_ = command.style;
  }
  wmove(stdscr, cursor.row - 1, cursor.column - 1);
}

void TerminalBackend::show_enlarge_request() {
  werase(stdscr);
  curs_set(0);
  shown_cursor_mode_ = 0;
  char now[64];
  std::snprintf(now, sizeof now, "(now %d x %d).", COLS, LINES);
  const char* lines[] = {"Please enlarge the terminal", "to 80 columns x 25 rows", now};
  int row = 0;
  for (const char* line : lines) {
    if (row < LINES) mvwaddnstr(stdscr, row++, 0, line, COLS);
  }
  wrefresh(stdscr);
}

void TerminalBackend::forget_shown() {
  werase(stdscr);
  clearok(stdscr, TRUE);
  shown_valid_ = false;
  shown_cursor_mode_ = -1;
  shown_cursor_style_ = kStyleNone;
}

void TerminalBackend::redraw_all() {
  forget_shown();
  present(grid_, cursor_);
}

void TerminalBackend::handle_resize() {
  too_small_ = LINES < kRows || COLS < kColumns;
  if (too_small_) {
    shown_valid_ = false;
    show_enlarge_request();
  } else {
    redraw_all();
  }
}

std::string TerminalBackend::fetch(int timeout_ms, bool* got_input) {
  wtimeout(stdscr, timeout_ms);
  wint_t ch = 0;
  const int result = wget_wch(stdscr, &ch);
  *got_input = result != ERR;
  if (result == ERR) return "";
  if (result == KEY_CODE_YES) {
    if (ch == KEY_RESIZE) {
      handle_resize();
      return "";
    }
    return too_small_ ? "" : decoder_.from_key_code(static_cast<int>(ch));
  }
  if (too_small_) return "";
  if (ch == 0x1B) return finish_escape();
  return KeyDecoder::from_char(static_cast<char32_t>(ch));
}

// The library hands back a lone ESC both for the Esc key (after the escape delay) and
// for a sequence it does not know, whose remaining bytes are then already waiting. Such
// a sequence is read to its end and dropped (or decoded, if the decoder knows it), so
// that an unfamiliar key never arrives as Esc plus a few letters.
std::string TerminalBackend::finish_escape() {
  wtimeout(stdscr, 0);
  wint_t ch = 0;
  int result = wget_wch(stdscr, &ch);
  if (result == ERR) return keys::kEsc;
  if (result == KEY_CODE_YES) {
    if (ch == KEY_RESIZE) {
      handle_resize();
    } else if (std::string next = decoder_.from_key_code(static_cast<int>(ch)); !next.empty()) {
      pending_.push_back(std::move(next));
    }
    return keys::kEsc;
  }
  if (ch != '[' && ch != 'O') {
    // Esc and then another key (or Alt with a key): both count.
    if (std::string next = KeyDecoder::from_char(static_cast<char32_t>(ch)); !next.empty()) {
      pending_.push_back(std::move(next));
    }
    return keys::kEsc;
  }
  std::string sequence = "\x1b";
  sequence += static_cast<char>(ch);
  constexpr size_t kLongestSequence = 32;
  while (KeyDecoder::sequence_state(sequence) == KeyDecoder::Sequence::kIncomplete &&
         sequence.size() < kLongestSequence) {
    result = wget_wch(stdscr, &ch);
    if (result != OK || ch >= 0x80) break;
    sequence += static_cast<char>(ch);
  }
  if (KeyDecoder::sequence_state(sequence) != KeyDecoder::Sequence::kComplete) return "";
  return KeyDecoder::from_sequence(sequence);
}

std::string TerminalBackend::read_key(int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  if (!pending_.empty()) {
    std::string key = std::move(pending_.front());
    pending_.pop_front();
    return key;
  }
  if (!active_) return "";
  if (g_resumed != 0) present(grid_, cursor_);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0);
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    const int wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    bool got_input = false;
    std::string key = fetch(wait, &got_input);
    if (!key.empty()) return key;
    if (!got_input || wait == 0) return "";
  }
}

bool TerminalBackend::key_waiting() {
  if (!pending_.empty()) return true;
  if (!active_) return false;
  for (;;) {
    bool got_input = false;
    std::string key = fetch(0, &got_input);
    if (!key.empty()) {
      // In front of anything the read queued behind it (the key after an Esc).
      pending_.push_front(std::move(key));
      return true;
    }
    if (!got_input) return false;
  }
}

void TerminalBackend::beep() {
  if (active_) ::beep();
}

void TerminalBackend::sound(int /*hz*/, double ticks) {
  if (ticks >= kShortestAudibleTicks) beep();
}

}  // namespace quillary
