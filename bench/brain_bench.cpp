// Brain view figures: `Brain::project_view` (limit 100, as the brain view asks for it) of a project
// with many tasks and notes, in a fresh database file, with rows of a second project in between.
// Prints the time per view, the generic value's build and dump for comparison, the `brain`
// command's whole work (the view and its JSON text as the page receives it) both called again and
// again and, as the page calls it after an agent wrote to the brain, each time after another
// connection's commit (which empties this connection's page cache), and the process's peak
// resident memory before and after the views. With `quiet` 1, a third project holds a few notes,
// one of them too long to load (2 MiB, as an agent can write straight into the file), and its
// `brain` command is timed too: its view is read in the form that cuts texts in the query, among
// all the other projects' rows.
// Usage: brain_bench [tasks] [notes] [handoffs] [runs] [quiet]

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/ids.h"
#include "core/base/json.h"
#include "core/brain/brain.h"
#include "core/brain/sqlite.h"

using vellicor::Json;
using vellicor::brain::Brain;
using vellicor::brain::Connection;
using vellicor::brain::execute;
using vellicor::brain::SqlResult;

namespace {

using Clock = std::chrono::steady_clock;

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// This thread's processor time in milliseconds: on a busy machine the wall clock also counts the
// time the thread waited for a processor.
double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void report(const char* what, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  std::printf("%-34s n=%-4zu min=%8.2f ms  p50=%8.2f ms  max=%8.2f ms\n", what, samples.size(), samples.front(),
              samples[samples.size() / 2], samples.back());
}

int arg_or(int argc, char** argv, int i, int fallback) { return argc > i ? std::atoi(argv[i]) : fallback; }

bool check(const SqlResult<void>& r) {
  if (!r) std::fprintf(stderr, "brain_bench: %s\n", r.error().message().c_str());
  return r.has_value();
}

// Fills the file through a connection of its own, as the agents' MCP servers would have.
bool populate(const std::filesystem::path& db_path, int tasks, int notes, int handoffs, bool quiet) {
  auto db = Connection::open(db_path, SQLITE_OPEN_READWRITE);
  if (!db) return check(std::unexpected(db.error()));
  if (!check(db->exec("PRAGMA synchronous=OFF; BEGIN;"))) return false;
  for (const char* id : {"bench", "other"}) {
    if (!check(execute(*db, "INSERT INTO projects (id,name,repo_path,created_at) VALUES (?1,?1,'/src/x',1)",
                       {std::string_view(id)})))
      return false;
  }
  // Every tenth row belongs to the other project, so the bench project's ids are not contiguous.
  auto project_of = [](int i) { return std::string_view(i % 10 == 9 ? "other" : "bench"); };
  const std::string detail(200, 'd');
  for (int i = 0; i < tasks + tasks / 9; ++i) {
    if (!check(execute(*db,
                       "INSERT INTO tasks (project_id,title,detail,status,claimed_by,created_by,updated_at) "
                       "VALUES (?1,?2,?3,'claimed','claude','claude (claude)',?4)",
                       {project_of(i), std::string_view("Task number " + std::to_string(i)), std::string_view(detail),
                        std::int64_t{1700000000000} + i})))
      return false;
  }
  const std::string body(300, 'n');
  for (int i = 0; i < notes + notes / 9; ++i) {
    if (!check(execute(
            *db,
            "INSERT INTO notes (project_id,task_id,kind,body,author,author_session,created_at) "
            "VALUES (?1,?2,'progress',?3,'codex','session-1',?4)",
            {project_of(i), std::int64_t{1 + i % 1000}, std::string_view(body), std::int64_t{1700000000000} + i})))
      return false;
  }
  for (int i = 0; i < handoffs + handoffs / 9; ++i) {
    if (!check(execute(*db,
                       "INSERT INTO handoffs (project_id,from_agent,from_session,summary,commit_sha,test_json,"
                       "created_at) VALUES (?1,'claude','s1','Handed over',"
                       "'0123456789abcdef',?2,?3)",
                       {project_of(i), std::string_view(R"({"command":"ctest","passed":true,"summary":"all passed"})"),
                        std::int64_t{1700000000000} + i})))
      return false;
  }
  if (quiet &&
      !check(db->exec("INSERT INTO projects (id,name,repo_path,created_at) VALUES ('quiet','quiet','/src/q',1);"
                      "INSERT INTO notes (project_id,kind,body,author,author_session,created_at) VALUES "
                      "('quiet','progress','short','codex','s',1),('quiet','progress','short','codex','s',2),"
                      "('quiet','progress',hex(zeroblob(1048576)),'codex','s',3);")))
    return false;
  return check(db->exec("COMMIT;"));
}

// Times the views, then the views' JSON forms; false when a view fails. `writer` is a second
// connection to the same file.
bool measure(Brain& brain, Connection& writer, int runs, bool quiet) {
  const long rss_before = peak_rss_kib();
  // First the views alone, then with the JSON text, so that the peak memory of each shows.
  std::vector<double> view_ms;
  std::size_t listed = 0;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    auto view = brain.project_view("bench", 100);
    view_ms.push_back(millis(Clock::now() - start));
    if (!view) {
      std::fprintf(stderr, "brain_bench: %s\n", view.error().message().c_str());
      return false;
    }
    listed = view->tasks.size() + view->notes.size() + view->handoffs.size();
  }
  const long rss_views = peak_rss_kib();

  std::vector<double> build_ms;
  std::vector<double> dump_ms;
  std::size_t json_bytes = 0;
  for (int run = 0; run < runs; ++run) {
    auto view = brain.project_view("bench", 100);
    if (!view) return false;
    const auto start = Clock::now();
    const Json value = to_json(*view);
    const auto built = Clock::now();
    json_bytes = vellicor::dump_compact(value).size();
    build_ms.push_back(millis(built - start));
    dump_ms.push_back(millis(Clock::now() - built));
  }

  // The `brain` command: the view and its text, one after the other, as the main thread runs them.
  std::vector<double> command_ms;
  std::vector<double> command_cpu_ms;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    const double cpu_start = thread_cpu_ms();
    auto text = brain.project_view_text("bench", 100);
    if (!text) return false;
    command_cpu_ms.push_back(thread_cpu_ms() - cpu_start);
    command_ms.push_back(millis(Clock::now() - start));
    if (text->size() != json_bytes) {
      std::fprintf(stderr, "brain_bench: the written text differs from the generic value's\n");
      return false;
    }
  }

  // The same after a note of the other project was added elsewhere, as when an agent posts one.
  std::vector<double> after_commit_ms;
  for (int run = 0; run < runs; ++run) {
    if (!check(execute(writer,
                       "INSERT INTO notes (project_id,kind,body,author,author_session,created_at) "
                       "VALUES ('other','progress','posted meanwhile','codex','session-2',1)",
                       {})))
      return false;
    const auto start = Clock::now();
    auto text = brain.project_view_text("bench", 100);
    if (!text) return false;
    after_commit_ms.push_back(millis(Clock::now() - start));
  }

  // The quiet project's view, its long note read cut.
  std::vector<double> quiet_ms;
  for (int run = 0; quiet && run < runs; ++run) {
    const auto start = Clock::now();
    auto text = brain.project_view_text("quiet", 100);
    if (!text) {
      std::fprintf(stderr, "brain_bench: %s\n", text.error().message().c_str());
      return false;
    }
    quiet_ms.push_back(millis(Clock::now() - start));
  }

  std::printf("rows in one view: %zu, its JSON text: %.1f KiB\n", listed, static_cast<double>(json_bytes) / 1024.0);
  report("project_view", view_ms);
  report("to_json of the view", build_ms);
  report("dump_compact of that value", dump_ms);
  report("brain command (view + text)", command_ms);
  report("  the same, processor time", command_cpu_ms);
  report("brain command after a commit", after_commit_ms);
  if (quiet) report("brain command, quiet project", quiet_ms);
  std::printf("peak RSS: %ld KiB before the views, %ld KiB after the views, %ld KiB after the JSON\n", rss_before,
              rss_views, peak_rss_kib());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int tasks = arg_or(argc, argv, 1, 10000);
  const int notes = arg_or(argc, argv, 2, 100000);
  const int handoffs = arg_or(argc, argv, 3, 1000);
  const int runs = std::max(1, arg_or(argc, argv, 4, 20));
  const bool quiet = arg_or(argc, argv, 5, 0) != 0;

  const auto dir = std::filesystem::temp_directory_path() / ("vellicor-brain-bench-" + vellicor::new_temp_suffix());
  std::filesystem::create_directories(dir);
  const auto db_path = dir / "brain.sqlite";
  bool ok = false;
  {
    auto opened = Brain::open(db_path);
    if (!opened) {
      std::fprintf(stderr, "brain_bench: %s\n", opened.error().message().c_str());
    } else if (populate(db_path, tasks, notes, handoffs, quiet)) {
      std::printf("project with %d tasks, %d notes, %d handoffs (and a ninth as many of another project)\n", tasks,
                  notes, handoffs);
      auto writer = Connection::open(db_path, SQLITE_OPEN_READWRITE);
      if (!writer) {
        check(std::unexpected(writer.error()));
      } else if (check(writer->set_busy_timeout(5000))) {
        ok = measure(**opened, *writer, runs, quiet);
      }
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return ok ? 0 : 1;
}
