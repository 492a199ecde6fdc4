// powershell.exe of the simulated machine. It understands only the script
// forms the program sends: Start-Process (elevated with -Verb RunAs or not),
// wrapped or not in try/catch with a null check, and Restart-Service. The
// script is read by a real tokenizer for PowerShell's single-quoted literals,
// so a quoting mistake in the program changes what runs here, as it would on
// Windows. Error handling and exit codes follow PowerShell's rules for these
// forms: a non-terminating error leaves $p null and "exit $p.ExitCode" then
// exits 0; -ErrorAction Stop turns it into a caught error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "machine.hpp"
#include "platform/env.hpp"
#include "platform/process.hpp"
#include "platform/security.hpp"
#include "platform/service.hpp"
#include "platform/time.hpp"
#include "service_records.hpp"
#include "standin_common.hpp"
#include "tool_log.hpp"

namespace {

using standin::ascii_iequals;

// What powershell.exe exits with when it cannot parse or run the command, or
// when the last command of -Command failed.
constexpr int PS_FAILED = 1;
// Restart-Service waits this long (machine time) for the service to start.
constexpr uint64_t RESTART_WAIT_MS = 30000;

enum class Kind { Word, Quoted, Punct, End };
struct Token {
  Kind kind = Kind::End;
  std::string text;
};

// The four characters PowerShell reads as a single quote: ' and U+2018..U+201B.
size_t quote_length(const std::string& s, size_t i) {
  if (s[i] == '\'')
    return 1;
  if (i + 2 < s.size() && uint8_t(s[i]) == 0xE2 && uint8_t(s[i + 1]) == 0x80 &&
      uint8_t(s[i + 2]) >= 0x98 && uint8_t(s[i + 2]) <= 0x9B)
    return 3;
  return 0;
}

struct ParseError {
  std::string message;
};

std::vector<Token> tokenize(const std::string& s) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (size_t q = quote_length(s, i)) {
      // A quote ends the literal unless another quote follows it; two in a
      // row stand for the second one.
      std::string text;
      i += q;
      for (;;) {
        if (i >= s.size())
          throw ParseError{"The string is missing the terminator: '."};
        if (size_t q1 = quote_length(s, i)) {
          if (i + q1 < s.size() && quote_length(s, i + q1)) {
            const size_t q2 = quote_length(s, i + q1);
            text += s.substr(i + q1, q2);
            i += q1 + q2;
            continue;
          }
          i += q1;
          break;
        }
        text += s[i++];
      }
      out.push_back({Kind::Quoted, text});
      continue;
    }
    if (c == '"' || c == '`' || c == '@')
      throw ParseError{std::string("unsupported character ") + c + " in this stand-in"};
    if (c == '{' || c == '}' || c == '(' || c == ')' || c == ';' || c == '=' || c == ',') {
      out.push_back({Kind::Punct, std::string(1, c)});
      ++i;
      continue;
    }
    std::string word;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\r' && s[i] != '\n' &&
           !quote_length(s, i) && std::string("{}();=,\"`").find(s[i]) == std::string::npos)
      word += s[i++];
    out.push_back({Kind::Word, word});
  }
  return out;
}

class Cursor {
public:
  explicit Cursor(std::vector<Token> t) : tokens_(std::move(t)) {}
  const Token& peek() const {
    static const Token end;
    return pos_ < tokens_.size() ? tokens_[pos_] : end;
  }
  bool at_end() const { return pos_ >= tokens_.size(); }
  bool take_punct(char c) {
    if (peek().kind == Kind::Punct && peek().text[0] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool take_word(const char* w) {
    if (peek().kind == Kind::Word && ascii_iequals(peek().text, w)) {
      ++pos_;
      return true;
    }
    return false;
  }
  void expect_punct(char c) {
    if (!take_punct(c))
      throw ParseError{std::string("expected '") + c + "'"};
  }
  void expect_word(const char* w) {
    if (!take_word(w))
      throw ParseError{std::string("expected ") + w};
  }
  // A parameter value: a quoted literal or a bare word.
  std::string value() {
    const Token& t = peek();
    if (t.kind != Kind::Quoted && t.kind != Kind::Word)
      throw ParseError{"missing parameter value"};
    ++pos_;
    return t.text;
  }
  int exit_number() {
    const Token& t = peek();
    if (t.kind != Kind::Word || t.text.empty() ||
        t.text.find_first_not_of("0123456789") != std::string::npos)
      throw ParseError{"expected an exit code"};
    ++pos_;
    return std::atoi(t.text.c_str());
  }

private:
  std::vector<Token> tokens_;
  size_t pos_ = 0;
};

struct StartProcess {
  std::optional<std::string> file_path;
  std::optional<std::string> argument_list;
  std::string verb;
  bool wait = false;
  bool pass_thru = false;
  bool stop_on_error = false;
};

// Start-Process and its parameters, up to the end of its statement.
StartProcess parse_start_process(Cursor& c) {
  c.expect_word("Start-Process");
  StartProcess sp;
  while (c.peek().kind == Kind::Word && !c.peek().text.empty() && c.peek().text[0] == '-') {
    const std::string name = c.value();
    if (ascii_iequals(name, "-FilePath"))
      sp.file_path = c.value();
    else if (ascii_iequals(name, "-ArgumentList")) {
      // An array of texts is joined with blanks into the command line.
      std::string list = c.value();
      while (c.take_punct(','))
        list += " " + c.value();
      sp.argument_list = list;
    } else if (ascii_iequals(name, "-Verb"))
      sp.verb = c.value();
    else if (ascii_iequals(name, "-Wait"))
      sp.wait = true;
    else if (ascii_iequals(name, "-PassThru"))
      sp.pass_thru = true;
    else if (ascii_iequals(name, "-ErrorAction"))
      sp.stop_on_error = ascii_iequals(c.value(), "Stop");
    else if (ascii_iequals(name, "-WindowStyle"))
      c.value();
    else
      throw ParseError{"A parameter cannot be found that matches parameter name '" + name + "'."};
  }
  if (!sp.file_path)
    throw ParseError{"Start-Process without -FilePath"};
  return sp;
}

// The script forms, as a small grammar: the plain form
//   $p = Start-Process ...; exit $p.ExitCode
// and the guarded form
//   try { $p = Start-Process ... } catch { exit 1 }; if ($null -eq $p) { exit 1 }; exit $p.ExitCode
struct ElevationScript {
  StartProcess start;
  bool guarded = false;
  int catch_exit = 0;
  int null_exit = 0;
};

void parse_assignment(Cursor& c, ElevationScript& s) {
  if (!c.take_word("$p"))
    throw ParseError{"expected $p"};
  c.expect_punct('=');
  s.start = parse_start_process(c);
}

ElevationScript parse_elevation(Cursor& c) {
  ElevationScript s;
  if (c.take_word("try")) {
    s.guarded = true;
    c.expect_punct('{');
    parse_assignment(c, s);
    c.expect_punct('}');
    c.expect_word("catch");
    c.expect_punct('{');
    c.expect_word("exit");
    s.catch_exit = c.exit_number();
    c.expect_punct('}');
    c.expect_punct(';');
    c.expect_word("if");
    c.expect_punct('(');
    c.expect_word("$null");
    c.expect_word("-eq");
    c.expect_word("$p");
    c.expect_punct(')');
    c.expect_punct('{');
    c.expect_word("exit");
    s.null_exit = c.exit_number();
    c.expect_punct('}');
    c.expect_punct(';');
  } else {
    parse_assignment(c, s);
    c.expect_punct(';');
  }
  c.expect_word("exit");
  c.expect_word("$p.ExitCode");
  c.take_punct(';');
  if (!c.at_end())
    throw ParseError{"unexpected text after exit"};
  return s;
}

std::string setting(const char* name, const char* fallback) {
  auto doc = sim::read_doc("settings.json");
  if (doc && doc->is_object() && doc->contains(name) && (*doc)[name].is_string())
    return (*doc)[name].get<std::string>();
  return fallback;
}

void record_elevation(const StartProcess& sp, const std::vector<std::string>& args,
                      const std::string& answer) {
  sim::json line = {{"program", *sp.file_path}, {"args", args}, {"answer", answer}};
  sim::append_log("elevation.log", line.dump(-1, ' ', false, sim::json::error_handler_t::replace));
}

// The prompt stays open, as for a user who takes a while to answer, until
// the file that settings.json names in "prompt_open_until" stands in the
// machine folder (at most a minute): what other programs do meanwhile runs
// before anything is started. Without the setting it answers at once.
void wait_while_prompt_open() {
  const std::string until = setting("prompt_open_until", "");
  if (until.empty())
    return;
  const std::filesystem::path answered = sim::machine_root() / until;
  // Real time: the machine's time scale may run its clock many times faster.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  std::error_code ec;
  while (!std::filesystem::exists(answered, ec) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Start-Process: the exit code of the started process (when it was waited
// for and passed through), none for the error PowerShell reports instead.
std::optional<int> run_start_process(const StartProcess& sp, std::string& error) {
  if (sp.argument_list && sp.argument_list->empty()) {
    error = "Cannot validate argument on parameter 'ArgumentList'. The argument is null or "
            "empty.";
    return std::nullopt;
  }
  const std::vector<std::string> args = sp.argument_list
                                            ? standin::split_command_line(*sp.argument_list)
                                            : std::vector<std::string>{};
  const bool elevated = ascii_iequals(sp.verb, "RunAs");
  if (!sp.verb.empty() && !elevated) {
    error = "No application is associated with the specified file for this operation.";
    return std::nullopt;
  }
  if (elevated) {
    const std::string answer = setting("prompt", "accept");
    record_elevation(sp, args, answer == "refuse" ? "refuse" : "accept");
    wait_while_prompt_open();
    if (answer == "refuse") {
      error = "This command cannot be run due to the error: The operation was canceled by the "
              "user.";
      return std::nullopt;
    }
  }
  platform::ProcessOptions options;
  options.program = *sp.file_path;
  options.args = args;
  // The elevated process gets an administrator's token; powershell.exe keeps its own.
  auto started = elevated ? standin::start_as("admin", options) : platform::start_process(options);
  if (!started) {
    error = "This command cannot be run due to the error: " + started.error().message;
    return std::nullopt;
  }
  if (!sp.wait)
    return sp.pass_thru ? std::optional<int>(0) : std::nullopt;
  const auto code = started->wait(platform::INFINITE_MS);
  return int(code.value_or(1));
}

int run_elevation(const ElevationScript& s) {
  std::string error;
  const std::optional<int> code = run_start_process(s.start, error);
  if (code && s.start.pass_thru)
    return *code;
  std::fprintf(stderr, "Start-Process : %s\n", error.c_str());
  if (s.guarded)
    return s.start.stop_on_error ? s.catch_exit : s.null_exit;
  // "exit $p.ExitCode" with $p null is "exit $null", which PowerShell runs as exit 0.
  return 0;
}

// Restart-Service: stops the service (forcibly, as -Force lets it end a
// service that ignores the stop control) and starts it, then waits for it.
int restart_service(const std::string& name) {
  if (platform::current_token() == platform::TokenKind::User) {
    std::fprintf(stderr,
                 "Restart-Service : Service '%s' cannot be stopped due to the following "
                 "error: Cannot open %s service on computer '.'.\n",
                 name.c_str(), name.c_str());
    return PS_FAILED;
  }
  sim::load_services();
  bool found = false, refused = false;
  const int64_t now = platform::unix_millis();
  sim::update_doc("services.json", [&](sim::json& doc) {
    const std::string key = sim::find_service(doc, name);
    if (key.empty())
      return false;
    found = true;
    sim::json& record = doc[key];
    sim::settle_service(record, now);
    if (record.value("on_stop", std::string("normal")) == "refuse-stop") {
      refused = true;
      return false;
    }
    record["state"] = platform::SERVICE_STOPPED_STATE;
    record["pending_until_ms"] = 0;
    return true;
  });
  sim::append_log("services.log", "force-stop " + name + " " +
                                      platform::token_name(platform::current_token()) + " -> " +
                                      (found && !refused ? "0" : "1"));
  if (!found || refused) {
    std::fprintf(stderr, "Restart-Service : Service '%s' cannot be stopped.\n", name.c_str());
    return PS_FAILED;
  }
  if (!platform::service_start(name))
    return PS_FAILED;
  auto state = platform::service_wait(name, platform::SERVICE_RUNNING_STATE, RESTART_WAIT_MS);
  return state && *state == platform::SERVICE_RUNNING_STATE ? 0 : PS_FAILED;
}

int run_restart_service(Cursor& c) {
  c.expect_word("Restart-Service");
  std::string name;
  bool force = false;
  while (!c.at_end() && !c.take_punct(';')) {
    const std::string p = c.value();
    if (ascii_iequals(p, "-Name"))
      name = c.value();
    else if (ascii_iequals(p, "-Force"))
      force = true;
    else
      throw ParseError{"A parameter cannot be found that matches parameter name '" + p + "'."};
  }
  if (!c.at_end() || name.empty() || !force)
    throw ParseError{"Restart-Service is sent only as -Name NAME -Force"};
  return restart_service(name);
}

// A bare "Start-Process ..." statement: exit 0 once started, 1 when it
// failed (the last command's error is powershell.exe's exit code).
int run_bare_start(Cursor& c) {
  const StartProcess sp = parse_start_process(c);
  c.take_punct(';');
  if (!c.at_end())
    throw ParseError{"unexpected text after Start-Process"};
  std::string error;
  const std::optional<int> code = run_start_process(sp, error);
  if (!code && !error.empty()) {
    std::fprintf(stderr, "Start-Process : %s\n", error.c_str());
    return PS_FAILED;
  }
  return 0;
}

int run_command(const std::string& script) {
  Cursor c(tokenize(script));
  if (c.peek().kind == Kind::Word && ascii_iequals(c.peek().text, "Restart-Service"))
    return run_restart_service(c);
  if (c.peek().kind == Kind::Word && ascii_iequals(c.peek().text, "Start-Process"))
    return run_bare_start(c);
  return run_elevation(parse_elevation(c));
}

} // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // The program always sends -NoProfile -NonInteractive -Command SCRIPT.
  int code = PS_FAILED;
  if (args.size() == 4 && args[0] == "-NoProfile" && args[1] == "-NonInteractive" &&
      args[2] == "-Command") {
    try {
      code = run_command(args[3]);
    } catch (const ParseError& e) {
      std::fprintf(stderr, "ParserError: %s\n", e.message.c_str());
      code = PS_FAILED;
    }
  } else {
    std::fprintf(stderr, "powershell.exe stand-in: expected -NoProfile -NonInteractive -Command "
                         "SCRIPT\n");
  }
  sim::log_tool_call("powershell.exe", args, code);
  return code & 0xFF;
}
