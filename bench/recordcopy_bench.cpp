// How close each of the program's jobs comes to what each engine's own client library can do.
//
//   recordcopy_bench [rows [jobs]]      (default 100000, every job)
//
// `jobs` is a comma-separated list of the jobs to run, for profiling one of them (a name not
// below is an error); "open" and "select_all" always run, as the other jobs need them:
//   first_rows       "Open / Refresh" from the click to the first completed paint of the upper
//                    grid with a row in it
//   sort_name        a click on the name's title (sort_name_desc: a second click, descending);
//                    also what the process holds after it, before and after giving freed heap
//                    back
//   sort_price       a click on the price's title
//   filter           a text that about 1% of the names hold typed into the name's filter field,
//                    over the table's order and again over a view sorted by name
//                    (filter_sorted_1pct)
//   filter_clear_sorted  that filter cleared again in the view sorted by name
//   refresh_sorted   "Open / Refresh" while the upper grid is sorted by name, until it shows
//                    the rows sorted again
//   ctrl_c           every row copied out of the upper grid to the clipboard
//   copy_psql, copy_insert, copy_pk  the three copy buttons
//   open_steps       Open / Refresh step by step, with NewTable as large as OldTable
//   peak_open_sort_copy  the peak memory of Open, a sort by name, Ctrl+A and the key-list copy
//                    in a row, from closed views
//   huge             the window over a 1,000-row OldTable with one 10 MB text value (open,
//                    Ctrl+A, a 3-row key-list copy and closing, each with the repaint it causes;
//                    on SQLite only), where every job should stay under a second.
// With RECORDCOPY_BENCH_CPU set, each line also gives the CPU seconds of ours and of the
// baseline (and of the floor), which tell the program's own cost from waiting on a busy machine.
//
// Builds an OldTable of `rows` rows, then runs the program's own window and handlers on the
// offscreen platform ("Open / Refresh", selecting every row, the three copy buttons) and, in the
// same run, the same work through the engine's C API directly: first on SQLite (a database in a
// temporary folder), then, when RECORDCOPY_BENCH_POSTGRES_URI names an empty PostgreSQL
// database, on that server. There the per-row copies take the first
// RECORDCOPY_BENCH_POSTGRES_ROW_JOB_ROWS rows (default 10000), since every row is a commit that
// waits for the disk. Prints one line per engine and job:
//
//   engine job rows ours_s baseline_s ratio floor_s floor_ratio peak_mb
//
// The baseline is fair: it asks of the engine what the program asks. The floor, where a job has
// one, is the least the work can cost: a bare loop of steps into one buffer for Open (COPY on
// the server), ICU's sort keys made into one buffer and compared as bytes for a sort by name, a
// plain INSERT ... SELECT for the key-list copy of every row, and the same tab-separated text
// written to a file in a plain loop for Ctrl+C.
//
// Also printed: the bytes per row the open view holds beyond the values' own bytes and those
// the sorted view holds beyond the open one, each as heap in use and as resident memory, and how
// the peak memory of opening on PostgreSQL compares with SQLite's. Exits non-zero when a job
// fails or copies the wrong rows.
#include <malloc.h>
#include <sys/resource.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QCollator>
#include <QHeaderView>
#include <QLocale>
#include <QTest>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Baseline.h"
#include "HugeValue.h"
#include "app/LayoutBinding.h"
#include "app/Main.h"
#include "forms/Application.h"
#include "forms/GridView.h"
#include "forms/RowArrangement.h"

namespace bench {

void Fail(const std::string& why) {
  std::fprintf(stderr, "recordcopy_bench: %s\n", why.c_str());
  std::exit(1);
}

std::string KeyList(const std::vector<Row>& rows) {
  std::string list;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) list += ',';
    list += std::to_string(rows[i].id);
  }
  return list;
}

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// User and system CPU seconds of this process so far.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A field of /proc/self/status, in kB ("VmRSS:", "RssAnon:").
double StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field)));
  }
  return 0;
}

// Peak resident memory since the last reset, in MiB.
double PeakMb() { return StatusKb("VmHWM:") / 1024.0; }

// Resident memory now, in MiB.
double ResidentMb() { return StatusKb("VmRSS:") / 1024.0; }

// Gives the heap an earlier job freed back to the system. Every timed run starts so, ours, the
// baseline and the floor alike: memory the allocator still holds costs no page faults to reuse,
// and a run that found it would be timed with an advantage the others did not have. With
// RECORDCOPY_BENCH_KEEP_HEAP=1 no run does, and each reuses what the one before it freed, as a
// long-running program does; a peak then counts from a heap that may still hold freed memory.
// (What the open and the sorted view hold is counted after giving the heap back either way.)
void GiveBackFreedHeap() {
  static const bool keep = [] {
    const char* setting = std::getenv("RECORDCOPY_BENCH_KEEP_HEAP");
    return setting != nullptr && std::strcmp(setting, "1") == 0;
  }();
  if (!keep) malloc_trim(0);
}

// Gives freed heap back first, so that a job's peak does not start from an earlier job's.
void ResetPeak() {
  GiveBackFreedHeap();
  std::ofstream("/proc/self/clear_refs") << "5";
}

std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// What the process holds, in bytes, counted two ways. The heap in use is every block malloc
// handed out, written or not; resident memory is the pages the kernel backs, and a block
// reserved but never written (the untouched capacity of a list that grows to a power of two)
// is heap without being resident. Resident here is anonymous memory (RssAnon), what the heap
// and every other private allocation become: VmRSS also counts pages of the program's files,
// its code and the fonts, which a first opening touches (1.7 MB of them) whatever the rows.
// Freed heap is given back first, so that pages the allocator kept from earlier work neither
// count as held nor hide new memory that reuses them: untrimmed, the price sort's view fits in
// the pages the name sort's keys left and seems to hold nothing.
struct Held {
  double heap = 0;
  double resident = 0;
  Held operator-(const Held& other) const { return {heap - other.heap, resident - other.resident}; }
};

Held HeldNow() {
  malloc_trim(0);
  return {static_cast<double>(HeapInUse()), StatusKb("RssAnon:") * 1024.0};
}

std::string RandomName(std::mt19937& random) {
  static const char* const kLatin[] = {"Tea",    "Coffee", "Sugar", "Olive", "Bread",
                                       "Cheese", "Water",  "Juice", "Rice",  "Honey"};
  static const char* const kCyrillic[] = {"Чай", "Кофе", "Сахар", "Мёд", "Хлеб",
                                          "Сыр", "Вода", "Сок",   "Рис", "Гречка"};
  const bool cyrillic = random() % 4 == 0;
  const std::size_t length = 10 + random() % 31;  // characters
  std::string name;
  std::size_t characters = 0;
  while (characters < length) {
    const char* word = cyrillic ? kCyrillic[random() % 10] : kLatin[random() % 10];
    for (const char* c = word; *c != 0 && characters < length;) {
      const int size = (static_cast<unsigned char>(*c) >= 0xC0) ? 2 : 1;
      name.append(c, size);
      c += size;
      ++characters;
    }
    if (characters < length) {
      name += ' ';
      ++characters;
    }
  }
  return name;
}

std::vector<Row> MakeRows(int count) {
  std::vector<Row> rows;
  rows.reserve(count);
  std::mt19937 random(42);
  for (int id = 1; id <= count; ++id) {
    std::string name = RandomName(random);
    rows.push_back({id, std::move(name), static_cast<double>(random() % 100000) / 100.0});
  }
  return rows;
}

struct Job {
  std::string name;
  int rows = 0;
  double ours = 0;
  double baseline = 0;
  double floor = 0;  // 0 for a job without a floor
  double peak_mb = 0;
  double ours_cpu = 0;
  double baseline_cpu = 0;
  double floor_cpu = 0;
  // What our job's peak added to the memory resident before it, and that memory, in the round
  // that added the most.
  double peak_added_mb = 0;
  double resident_before_mb = 0;
  // The most a round of the floor added to the memory resident before it.
  double floor_peak_added_mb = 0;
};

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The keys of `rows` in the order of their names as the grid's collation orders them (the
// baseline of a sort by name): std::stable_sort of the collator's sort keys, each made once.
// Returns the key of the first row.
std::int64_t SortByCollatorKeys(const std::vector<Row>& rows, bool descending) {
  const QCollator collator = forms::UserCollator();  // the grid's own collation
  struct Entry {
    QCollatorSortKey key;
    const Row* row;
  };
  std::vector<Entry> entries;
  entries.reserve(rows.size());
  for (const Row& row : rows) {
    entries.push_back({collator.sortKey(QString::fromStdString(row.name)), &row});
  }
  std::stable_sort(entries.begin(), entries.end(), [descending](const Entry& a, const Entry& b) {
    return descending ? b.key.compare(a.key) < 0 : a.key.compare(b.key) < 0;
  });
  return entries.front().row->id;
}

// The floor of a sort by name: ICU's sort keys of every name under the grid's collation, made
// once into one buffer, and the rows' positions sorted by comparing the keys as bytes, ties in
// the table's order. Returns the key of the first row.
std::int64_t SortByKeysInOneBuffer(const std::vector<Row>& rows) {
  const std::string locale = forms::UserCollator().locale().name().toStdString();
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open(locale.c_str(), &status);
  if (U_FAILURE(status)) Fail("ICU has no collation for " + locale);
  std::vector<std::uint8_t> keys(rows.size() * 48);
  std::vector<std::size_t> starts(rows.size() + 1);
  std::vector<UChar> text;
  std::size_t used = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& name = rows[i].name;
    text.resize(name.size() + 1);
    std::int32_t length = 0;
    status = U_ZERO_ERROR;
    u_strFromUTF8(text.data(), static_cast<std::int32_t>(text.size()), &length, name.data(),
                  static_cast<std::int32_t>(name.size()), &status);
    starts[i] = used;
    for (;;) {
      const std::int32_t room = static_cast<std::int32_t>(keys.size() - used);
      const std::int32_t size =
          ucol_getSortKey(collator, text.data(), length, keys.data() + used, room);
      if (size <= room) {
        used += static_cast<std::size_t>(size);
        break;
      }
      keys.resize(keys.size() * 2);
    }
  }
  starts[rows.size()] = used;
  ucol_close(collator);
  std::vector<std::uint32_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  const auto* base = reinterpret_cast<const char*>(keys.data());
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const int compared = std::strcmp(base + starts[a], base + starts[b]);
    return compared < 0 || (compared == 0 && a < b);
  });
  return rows[order.front()].id;
}

// The floor of Ctrl+C: the same rows as tab-separated text, a title line first, written to a
// file in a plain loop.
void WriteTabSeparated(const std::vector<Row>& rows) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) Fail("cannot create a temporary file");
  std::string text = "OldTableID\tOldTable_Name\tPrice\n";
  char number[32];
  for (const Row& row : rows) {
    text.append(number, std::to_chars(number, number + sizeof number, row.id).ptr);
    text += '\t';
    text += row.name;
    text += '\t';
    text.append(number, std::to_chars(number, number + sizeof number, row.price).ptr);
    text += '\n';
    if (text.size() > (std::size_t{1} << 16)) {
      std::fwrite(text.data(), 1, text.size(), file);
      text.clear();
    }
  }
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

// Notes when the first paint of a grid's cells with a row in them is over, after the grid's
// model was reset (an opening closes the rows shown before). The paint is made within the
// probe, so that its end is known.
class FirstPaint : public QObject {
 public:
  explicit FirstPaint(forms::GridView& grid) : grid_(grid) {
    connect(grid.QTableView::model(), &QAbstractItemModel::modelReset, this,
            [this] { reset_ = true; });
    grid.viewport()->installEventFilter(this);
  }
  ~FirstPaint() override {
    if (!painted_) grid_.viewport()->removeEventFilter(this);
  }
  bool Painted() const { return painted_; }
  Clock::time_point At() const { return at_; }
  double CpuAt() const { return cpu_at_; }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || !reset_ || grid_.model().rowCount() == 0) return false;
    grid_.viewport()->removeEventFilter(this);
    QCoreApplication::sendEvent(watched, event);
    at_ = Clock::now();
    cpu_at_ = CpuSeconds();
    painted_ = true;
    return true;
  }

 private:
  forms::GridView& grid_;
  bool reset_ = false;
  bool painted_ = false;
  Clock::time_point at_;
  double cpu_at_ = 0;
};

void Print(const char* engine, const Job& job) {
  std::printf("%-10s %-18s %8d %9.3f %10.3f %6.2f", engine, job.name.c_str(), job.rows, job.ours,
              job.baseline, job.baseline > 0 ? job.ours / job.baseline : 0.0);
  if (job.floor > 0) {
    std::printf(" %8.3f %11.2f", job.floor, job.ours / job.floor);
  } else {
    std::printf(" %8s %11s", "-", "-");
  }
  std::printf(" %8.1f", job.peak_mb);
  if (std::getenv("RECORDCOPY_BENCH_CPU") != nullptr) {
    std::printf("   cpu %7.3f %7.3f", job.ours_cpu, job.baseline_cpu);
    if (job.floor > 0) std::printf(" %7.3f", job.floor_cpu);
  }
  std::printf("\n");
  std::fflush(stdout);
}

// A text that about 1% of the names hold, ignoring case: two words in a row, chosen from the
// data.
std::string OnePercentNeedle(const std::vector<Row>& rows) {
  static const char* const kWords[] = {"tea",    "coffee", "sugar", "olive", "bread",
                                       "cheese", "water",  "juice", "rice",  "honey"};
  std::string best;
  double best_distance = 1e9;
  const std::size_t sample = std::min<std::size_t>(rows.size(), 20000);
  for (const char* first : kWords) {
    for (const char* second : kWords) {
      for (const char* third : {"", " tea", " rice"}) {
        const std::string needle = std::string(first) + " " + second + third;
        std::size_t hits = 0;
        for (std::size_t i = 0; i < sample; ++i) {
          std::string lower = rows[i].name;
          std::transform(lower.begin(), lower.end(), lower.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
          if (lower.find(needle) != std::string::npos) ++hits;
        }
        const double distance = std::abs(static_cast<double>(hits) / sample - 0.01);
        if (distance < best_distance) {
          best_distance = distance;
          best = needle;
        }
      }
    }
  }
  return best;
}

// Sorting and filtering the upper grid, as a title click and the filter line do it, against
// the same work on a plain vector of the rows: std::stable_sort over the same collator's sort
// keys (or the prices), and a linear case-insensitive substring scan.
template <typename Measure>
void RunArrangeJobs(const char* engine, TForm1& form, const std::vector<Row>& scanned,
                    const std::function<bool(const std::string&)>& wanted, Measure& measure) {
  forms::GridView& grid = *form.DBGrid1->View();
  const int rows = static_cast<int>(scanned.size());
  const auto click_title = [&](int column) {
    QHeaderView* titles = grid.horizontalHeader();
    const QPoint at(titles->sectionViewportPosition(column) + titles->sectionSize(column) / 2,
                    titles->viewport()->height() / 2);
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  };
  const auto back_to_table_order = [&] {
    grid.Arrange({});
    QCoreApplication::processEvents();
  };
  const auto first_key = [&] { return form.ADOQuery1->ValueAt(0, 0).AsInteger(); };

  // The name's ascending order, as the baseline found it, for the checks of the jobs after.
  std::int64_t name_first = 0;
  const auto sort_by_name = [&] {
    click_title(1);
    QCoreApplication::processEvents();
    if (name_first == 0) name_first = SortByCollatorKeys(scanned, false);
  };
  if (wanted("sort_name")) {
    Job job{"sort_name", rows};
    // What the process holds after the sort, as the sort left it and after giving freed heap
    // back: the sort's own memory is given back, and what stays is the sorted view and the
    // orders kept for later sorts.
    const Held before = HeldNow();
    double resident_after = 0;
    Held sorted;
    std::int64_t floor_first = 0;
    measure(
        job, [&] { click_title(1); },
        [&] {
          resident_after = StatusKb("RssAnon:") * 1024.0 - before.resident;
          sorted = HeldNow() - before;
        },
        [&] { name_first = SortByCollatorKeys(scanned, false); },
        [&] { floor_first = SortByKeysInOneBuffer(scanned); });
    if (form.ADOQuery1->RecordCount() != rows || first_key() != name_first) {
      Fail(std::string(engine) + ": the sort by name put the wrong row first");
    }
    if (floor_first != name_first) {
      Fail(std::string(engine) + ": the floor of the sort by name put the wrong row first");
    }
    std::printf(
        "%-10s sort_name peak %.1f MiB above the %.1f MiB resident before it, the floor's %.1f\n",
        engine, job.peak_added_mb, job.resident_before_mb, job.floor_peak_added_mb);
    std::printf(
        "%-10s after sort_name the process holds %.1f bytes per row more than before (%.1f "
        "once freed heap is given back; %.1f of heap)\n",
        engine, resident_after / rows, sorted.resident / rows, sorted.heap / rows);
    if (!wanted("sort_name_desc")) back_to_table_order();
  }

  if (wanted("sort_name_desc")) {
    if (!wanted("sort_name")) sort_by_name();
    Job job{"sort_name_desc", rows};
    std::int64_t expected_first = 0;
    measure(
        job, [&] { click_title(1); }, [] {},
        [&] { expected_first = SortByCollatorKeys(scanned, true); });
    if (form.ADOQuery1->RecordCount() != rows || first_key() != expected_first ||
        grid.arrangement().order != forms::SortOrder::kDescending) {
      Fail(std::string(engine) + ": the descending sort by name put the wrong row first");
    }
    back_to_table_order();
  }

  if (wanted("sort_price")) {
    Job job{"sort_price", rows};
    const Held before = HeldNow();
    Held sorted;
    std::int64_t expected_first = 0;
    measure(
        job, [&] { click_title(2); }, [&] { sorted = HeldNow() - before; },
        [&] {
          std::vector<std::pair<double, std::uint32_t>> entries;
          entries.reserve(scanned.size());
          for (std::size_t i = 0; i < scanned.size(); ++i) {
            entries.emplace_back(scanned[i].price, static_cast<std::uint32_t>(i));
          }
          std::stable_sort(entries.begin(), entries.end(),
                           [](const auto& a, const auto& b) { return a.first < b.first; });
          expected_first = scanned[entries.front().second].id;
        });
    if (form.ADOQuery1->RecordCount() != rows || first_key() != expected_first) {
      Fail(std::string(engine) + ": the sort by price put the wrong row first");
    }
    std::printf(
        "%-10s sorted view holds %.1f bytes per row of heap more than the open one (%.1f "
        "resident)\n",
        engine, sorted.heap / rows, sorted.resident / rows);
    back_to_table_order();
  }

  if (wanted("filter")) {
    const std::string needle = OnePercentNeedle(scanned);
    Job job{"filter_1pct", rows};
    std::size_t expected = 0;
    forms::RowArrangement filtered;
    filtered.filters = {QString(), QString::fromStdString(needle)};
    // The baseline: a linear case-insensitive substring scan of every row.
    const auto scan = [&] {
      const QString folded = QString::fromStdString(needle);
      std::vector<const Row*> kept;
      for (const Row& row : scanned) {
        const bool ascii = std::all_of(row.name.begin(), row.name.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        bool match = false;
        if (ascii) {
          match = std::search(row.name.begin(), row.name.end(), needle.begin(), needle.end(),
                              [](char a, char b) {
                                return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
                              }) != row.name.end();
        } else {
          match = QString::fromStdString(row.name).contains(folded, Qt::CaseInsensitive);
        }
        if (match) kept.push_back(&row);
      }
      expected = kept.size();
    };
    measure(
        job, [&] { grid.Arrange(filtered); }, [&] {}, scan);
    if (static_cast<std::size_t>(form.ADOQuery1->RecordCount()) != expected) {
      Fail(std::string(engine) + ": the filter kept " +
           std::to_string(form.ADOQuery1->RecordCount()) + " rows, not " +
           std::to_string(expected));
    }
    std::printf("%-10s filter \"%s\" keeps %zu of %d rows\n", engine, needle.c_str(), expected,
                rows);
    back_to_table_order();

    // The same text typed into a view sorted by name: picked among the rows shown, in their
    // order, against the same linear scan.
    click_title(1);
    QCoreApplication::processEvents();
    Job sorted_job{"filter_sorted_1pct", rows};
    forms::RowArrangement sorted_filtered = grid.arrangement();
    sorted_filtered.filters = filtered.filters;
    measure(
        sorted_job, [&] { grid.Arrange(sorted_filtered); }, [&] {}, scan);
    if (static_cast<std::size_t>(form.ADOQuery1->RecordCount()) != expected) {
      Fail(std::string(engine) + ": the filter of the sorted view kept " +
           std::to_string(form.ADOQuery1->RecordCount()) + " rows, not " +
           std::to_string(expected));
    }
    if (!wanted("filter_clear_sorted")) back_to_table_order();
  }

  if (wanted("filter_clear_sorted")) {
    // The filter cleared again in a view sorted by name: every row back in the name's order,
    // against sorting them anew.
    if (!wanted("filter")) {
      sort_by_name();
      forms::RowArrangement sorted_filtered = grid.arrangement();
      sorted_filtered.filters = {QString(), QString::fromStdString(OnePercentNeedle(scanned))};
      grid.Arrange(sorted_filtered);
      QCoreApplication::processEvents();
    }
    if (name_first == 0) name_first = SortByCollatorKeys(scanned, false);
    Job job{"filter_clear_sorted", rows};
    forms::RowArrangement cleared = grid.arrangement();
    cleared.filters.clear();
    measure(
        job, [&] { grid.Arrange(cleared); }, [] {}, [&] { SortByCollatorKeys(scanned, false); });
    if (form.ADOQuery1->RecordCount() != rows || first_key() != name_first) {
      Fail(std::string(engine) +
           ": clearing the filter of the sorted view put the wrong row first");
    }
    back_to_table_order();
  }
}

struct EngineRun {
  double open_peak_mb = 0;
};

// Runs every wanted job on one engine: the program's window bound to `baseline`'s database
// against `baseline` itself. The per-row copies take the first `row_job_rows` rows.
EngineRun RunJobs(Baseline& baseline, const std::vector<Row>& source, int row_job_rows,
                  int unsynced_rows, const std::function<bool(const std::string&)>& wanted) {
  const int rows = static_cast<int>(source.size());
  const char* engine = baseline.Engine();
  baseline.CreateTables(source);

  std::unique_ptr<TForm1> form;
  try {
    form = std::make_unique<TForm1>(
        nullptr, BindLayoutToDatabase(StoredMainLayout(), baseline.DataSource()));
  } catch (const std::exception& error) {
    Fail(error.what());
  }
  form->Show();
  // The window is on screen before the first click, as a user sees it: its first layout and
  // paint belong to starting the program, not to the first job.
  QCoreApplication::processEvents();

  // Runs a handler as a click would, then lets the views catch up; any error fails the run.
  auto run = [&](const std::function<void()>& handler) {
    try {
      handler();
    } catch (const std::exception& error) {
      Fail(std::string(engine) + ": " + error.what());
    }
    QCoreApplication::processEvents();
  };
  // Times our job, checks what it did, then times the baseline (when there is none, the job
  // already holds its baseline's times) and the floor, when there is one. Over several rounds,
  // each time is the median of its rounds, so that a moment of a busy machine does not make the
  // ratio; the peak is the highest, and so is the most a round added to what was resident before.
  auto measure = [&](Job& job, const std::function<void()>& ours,
                     const std::function<void()>& check, const std::function<void()>& yardstick,
                     const std::function<void()>& floor = nullptr, int rounds = 1) {
    struct Times {
      std::vector<double> seconds, cpu;
      void Add(double wall, double used) {
        seconds.push_back(wall);
        cpu.push_back(used);
      }
    };
    const auto timed = [](Times& times, const std::function<void()>& work) {
      const double cpu = CpuSeconds();
      const auto start = Clock::now();
      work();
      times.Add(Seconds(start), CpuSeconds() - cpu);
    };
    Times our_times, baseline_times, floor_times;
    for (int round = 0; round < rounds; ++round) {
      ResetPeak();
      const double before = ResidentMb();
      timed(our_times, [&] { run(ours); });
      const double peak = PeakMb();
      job.peak_mb = std::max(job.peak_mb, peak);
      if (round == 0 || peak - before > job.peak_added_mb) {
        job.peak_added_mb = peak - before;
        job.resident_before_mb = before;
      }
      check();
      if (yardstick) {
        GiveBackFreedHeap();
        timed(baseline_times, yardstick);
      }
      if (floor) {
        ResetPeak();
        const double floor_before = ResidentMb();
        timed(floor_times, floor);
        job.floor_peak_added_mb = std::max(job.floor_peak_added_mb, PeakMb() - floor_before);
      }
    }
    job.ours = Median(our_times.seconds);
    job.ours_cpu = Median(our_times.cpu);
    if (yardstick) {
      job.baseline = Median(baseline_times.seconds);
      job.baseline_cpu = Median(baseline_times.cpu);
    }
    if (floor) {
      job.floor = Median(floor_times.seconds);
      job.floor_cpu = Median(floor_times.cpu);
    }
    Print(engine, job);
  };

  std::vector<Row> scanned;
  Job open{"open", rows};
  // What the open view holds is the memory it adds, less what the engine's library adds
  // meanwhile: the handler connects anew, and the connection's caches belong to the connection,
  // not to the view (they stay when the view closes, and are the same for ten rows as for ten
  // million).
  const Held before_open = HeldNow();
  const std::int64_t engine_before = baseline.EngineMemory();
  Held held;
  measure(
      open, [&] { form->Bt_OpenClick(nullptr); },
      [&] {
        held = HeldNow() - before_open;
        const auto engine_grew =
            static_cast<double>(baseline.EngineMemory()) - static_cast<double>(engine_before);
        held.heap -= engine_grew;
        held.resident -= engine_grew;
        if (form->ADOQuery1->RecordCount() != rows) Fail("the upper grid does not show every row");
      },
      [&] { scanned = baseline.OpenAndRead(); }, [&] { baseline.ReadIntoOneBuffer(); });
  EngineRun result{open.peak_mb};
  forms::GridView& grid_view = *form->DBGrid1->View();

  // The first rows on screen: the same click, timed to the end of the first paint of the upper
  // grid with a row in it, against the engine giving a screenful of rows on a new connection.
  if (wanted("first_rows")) {
    Job first_rows{"first_rows", rows};
    const int screenful =
        grid_view.viewport()->height() / grid_view.verticalHeader()->defaultSectionSize() + 1;
    ResetPeak();
    FirstPaint probe(grid_view);
    const double cpu = CpuSeconds();
    const auto start = Clock::now();
    run([&] { form->Bt_OpenClick(nullptr); });
    for (int tries = 0; tries < 100 && !probe.Painted(); ++tries) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    if (!probe.Painted()) Fail(std::string(engine) + ": the upper grid never painted a row");
    first_rows.ours = std::chrono::duration<double>(probe.At() - start).count();
    first_rows.ours_cpu = probe.CpuAt() - cpu;
    first_rows.peak_mb = PeakMb();
    GiveBackFreedHeap();
    const double baseline_cpu = CpuSeconds();
    const auto baseline_start = Clock::now();
    baseline.ReadFirstRows(screenful);
    first_rows.baseline = Seconds(baseline_start);
    first_rows.baseline_cpu = CpuSeconds() - baseline_cpu;
    Print(engine, first_rows);
  }
  std::size_t value_bytes = 0;
  for (const Row& row : scanned) value_bytes += 8 + row.name.size() + 8;

  // Selecting has no counterpart in the engine: its baseline is opening the view.
  Job select_all{"select_all", rows};
  select_all.baseline = open.ours;
  select_all.baseline_cpu = open.ours_cpu;
  QWidget* grid = form->DBGrid1->Widget();
  TBookmarkList* selection = form->DBGrid1->SelectedRows();
  measure(
      select_all, [&] { QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier); },
      [&] {
        if (selection->Count() != rows) Fail("Ctrl+A did not select every row");
      },
      nullptr);
  {
    // What selecting every row costs on its own, apart from the grid's repainting.
    const std::size_t heap = HeapInUse();
    const auto start = Clock::now();
    selection->SelectAll();
    const double seconds = Seconds(start);
    std::printf("%-10s select_all alone %.6f s, %.0f bytes of heap\n", engine, seconds,
                static_cast<double>(HeapInUse()) - static_cast<double>(heap));
  }

  if (wanted("sort_name") || wanted("sort_name_desc") || wanted("sort_price") || wanted("filter") ||
      wanted("filter_clear_sorted")) {
    RunArrangeJobs(engine, *form, scanned, wanted, measure);
    // A filter takes the rows it hides out of the selection, as in the window, and clearing it
    // brings none back: the jobs after these start from every row selected again.
    selection->SelectAll();
  }

  // Open / Refresh of a view sorted by name, until the rows are shown sorted again, against
  // the engine's reading and the baseline's sort (and the floors of both).
  if (wanted("refresh_sorted")) {
    forms::RowArrangement by_name;
    by_name.sort_column = 1;
    by_name.order = forms::SortOrder::kAscending;
    run([&] { grid_view.Arrange(by_name); });
    Job job{"refresh_sorted", rows};
    std::int64_t expected_first = 0;
    measure(
        job, [&] { form->Bt_OpenClick(nullptr); }, [] {},
        [&] {
          baseline.OpenAndRead();
          expected_first = SortByCollatorKeys(scanned, false);
        },
        [&] {
          baseline.ReadIntoOneBuffer();
          SortByKeysInOneBuffer(scanned);
        });
    if (form->ADOQuery1->RecordCount() != rows ||
        form->ADOQuery1->ValueAt(0, 0).AsInteger() != expected_first ||
        grid_view.arrangement().sort_column != 1) {
      Fail(std::string(engine) + ": Refresh did not show the rows sorted by name again");
    }
    run([&] { grid_view.Arrange({}); });
    selection->SelectAll();
  }

  // Ctrl+C has no counterpart in the engine: it reads the rows the view holds.
  if (wanted("ctrl_c")) {
    Job ctrl_c{"ctrl_c", rows};
    measure(
        ctrl_c, [&] { QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier); },
        [&] {
          // A header line and a line per row.
          if (QGuiApplication::clipboard()->text().count(u'\n') != rows + 1) {
            Fail("Ctrl+C did not copy every row");
          }
        },
        nullptr, [&] { WriteTabSeparated(scanned); });
  }

  const auto check_copy = [&](const char* job, int expected) {
    const std::string copied = baseline.Scalar(
        "select count(*) from \"NewTable\" n join \"OldTable\" o on n.\"oldtableID\" = "
        "o.\"OldTableID\" and n.\"oldtable_Name\" = o.\"OldTable_Name\" and n.\"price\" = "
        "o.\"Price\"");
    const std::string total = baseline.Scalar("select count(*) from \"NewTable\"");
    if (copied != std::to_string(expected) || total != copied) {
      Fail(std::string(engine) + ": " + job + " copied " + total + " rows, " + copied +
           " of them right");
    }
  };

  // Every copy, ours and the baseline alike, starts by dropping the NewTable the previous one
  // filled, and then refills the space that freed. So that the first copy does not alone pay
  // for growing the database, NewTable holds a former copy before it.
  baseline.Exec("insert into \"NewTable\" select * from \"OldTable\"");

  // The lower grid shows NewTable once a copy is done: copy_psql and copy_pk read it back into
  // memory at the end, so their baselines do too (copy_insert's grid holds each row as it posts
  // it, as the baseline holds `scanned`).
  struct Copy {
    const char* name;
    std::function<void()> click;
    bool per_row;
    bool reads_back;
  };
  const Copy copies[] = {
      {"copy_psql", [&] { form->Bt_ClonePSQLClick(nullptr); }, true, true},
      {"copy_insert", [&] { form->Bt_CloneInsertClick(nullptr); }, true, false},
      {"copy_pk", [&] { form->Bt_ClonePKClick(nullptr); }, false, true},
  };
  // A copy's times are the medians of a few rounds: a single one swings by a quarter on a
  // shared machine.
  const char* rounds_setting = std::getenv("RECORDCOPY_BENCH_ROUNDS");
  const int copy_rounds = rounds_setting != nullptr ? std::max(1, std::atoi(rounds_setting)) : 3;
  // The fair baseline does what the program asks of the engine, into the NewTable the program
  // creates; the floor puts the same rows into a NewTable without checks, with no condition when
  // they are every row (a key list bound as one value for fewer), and reads them back alike.
  const auto run_copy = [&](const Copy& copy, const std::string& name, int count) {
    selection->SelectRange(0, static_cast<std::size_t>(count) - 1);
    const std::vector<Row> selected(scanned.begin(), scanned.begin() + count);
    Job job{name, count};
    measure(
        job, [&] { copy.click(); }, [&] { check_copy(copy.name, count); },
        [&] {
          baseline.RecreateNewTable();
          if (copy.per_row) {
            baseline.InsertRowByRow(selected);
          } else {
            baseline.InsertSelectByKeys(selected);
          }
          if (copy.reads_back) baseline.Scan("NewTable");
        },
        [&] {
          baseline.CreateUncheckedNewTable();
          if (copy.per_row) {
            baseline.InsertRowByRow(selected);
          } else if (count == rows) {
            baseline.InsertSelectAll();
          } else {
            baseline.InsertSelectByBoundKeys(selected);
          }
          if (copy.reads_back) baseline.Scan("NewTable");
        },
        copy_rounds);
    // What the copy needs beyond the views already open: its peak above what was resident
    // before it, the new lower view included.
    if (!copy.per_row) {
      std::printf(
          "%-10s %s peak %.1f MiB above the %.1f MiB resident before it, the new lower "
          "view included\n",
          engine, name.c_str(), job.peak_added_mb, job.resident_before_mb);
    }
  };
  for (const Copy& copy : copies) {
    if (wanted(copy.name))
      run_copy(copy, copy.name, copy.per_row ? std::min(row_job_rows, rows) : rows);
  }
  // Where each commit waits for the disk, the per-row copies run once more without that wait,
  // so that what the client does shows instead of the disk's flushes.
  bool unsynced = false;
  for (const Copy& copy : copies) {
    if (!copy.per_row || !wanted(copy.name) || unsynced_rows <= 0) continue;
    if (!unsynced) {
      if (!baseline.SetCommitsWaitForDisk(false)) break;
      unsynced = true;
      run([&] { form->Bt_OpenClick(nullptr); });  // connects anew, under the new setting
    }
    run_copy(copy, std::string(copy.name) + "_nosync", std::min(unsynced_rows, rows));
  }
  if (unsynced) baseline.SetCommitsWaitForDisk(true);

  // Open / Refresh step by step, with NewTable as large as OldTable: step 4 reads OldTable into
  // the upper view, steps 5 and 6 open the two views of NewTable. Each step's memory is what its
  // peak adds to what was resident before it.
  if (wanted("open_steps")) {
    baseline.RecreateNewTable();
    baseline.Exec("insert into \"NewTable\" select * from \"OldTable\"");
    struct Step {
      double seconds = 0;
      double added_mb = 0;
    };
    const auto step = [&](const std::function<void()>& work) {
      ResetPeak();
      const double before = ResidentMb();
      const auto start = Clock::now();
      run(work);
      return Step{Seconds(start), PeakMb() - before};
    };
    run([&] {
      form->ADOQuery1->Close();
      form->ADOQuery2->Close();
      form->ADOTable2->Close();
    });
    const Step old_table = step([&] {
      form->ADOQuery1->SetSQL("Select * From OldTable");
      form->ADOQuery1->Open();
    });
    const Step new_table = step([&] {
      form->ADOQuery2->Close();
      form->ADOQuery2->SetSQL("Select * From NewTable");
      form->ADOQuery2->Open();
      form->ADOTable2->Close();
      form->ADOTable2->Open();
    });
    if (form->ADOTable2->RecordCount() != rows || form->ADOQuery2->RecordCount() != rows) {
      Fail(std::string(engine) + ": the views of NewTable do not hold every row");
    }
    std::printf(
        "%-10s open / refresh at %d rows: steps 5-6 (NewTable) %.3f s, +%.1f MiB; step 4 "
        "(OldTable) %.3f s, +%.1f MiB; ratios %.2f (time), %.2f (memory)\n",
        engine, rows, new_table.seconds, new_table.added_mb, old_table.seconds, old_table.added_mb,
        new_table.seconds / old_table.seconds, new_table.added_mb / old_table.added_mb);
  }

  // The peak of a user's way through ten million rows: Open / Refresh, a sort by name, Ctrl+A
  // and the key-list copy, from closed views, with NewTable as large as OldTable; the peak in
  // all and what it added to the memory resident before (the benchmark's own rows among it).
  if (wanted("peak_open_sort_copy")) {
    run([&] { grid_view.Arrange({}); });
    baseline.RecreateNewTable();
    baseline.Exec("insert into \"NewTable\" select * from \"OldTable\"");
    run([&] {
      form->ADOQuery1->Close();
      form->ADOQuery2->Close();
      form->ADOTable2->Close();
    });
    ResetPeak();
    const double before = StatusKb("VmRSS:") / 1024.0;
    const auto start = Clock::now();
    run([&] { form->Bt_OpenClick(nullptr); });
    forms::RowArrangement by_name;
    by_name.sort_column = 1;
    by_name.order = forms::SortOrder::kAscending;
    run([&] { grid_view.Arrange(by_name); });
    run([&] { QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier); });
    run([&] { form->Bt_ClonePKClick(nullptr); });
    const double seconds = Seconds(start);
    const double peak = PeakMb();
    if (selection->Count() != rows ||
        baseline.Scalar("select count(*) from \"NewTable\"") != std::to_string(rows)) {
      Fail(std::string(engine) + ": the key-list copy after the sort did not copy every row (" +
           std::to_string(selection->Count()) + " selected, " +
           std::to_string(form->ADOQuery2->RecordCount()) + " shown below)");
    }
    std::printf(
        "%-10s peak_open_sort_copy at %d rows: peak %.1f MiB, %.1f MiB above the %.1f MiB "
        "resident before (the values %.1f MiB a grid), %.3f s\n",
        engine, rows, peak, peak - before, before, static_cast<double>(value_bytes) / (1 << 20),
        seconds);
    run([&] { grid_view.Arrange({}); });
  }

  std::printf(
      "%-10s open view holds %.1f bytes per row of heap beyond the values' own %.1f (%.1f "
      "resident)\n",
      engine, (held.heap - static_cast<double>(value_bytes)) / rows,
      static_cast<double>(value_bytes) / rows,
      (held.resident - static_cast<double>(value_bytes)) / rows);
  return result;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  using namespace bench;
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  if (rows <= 0) Fail("the number of rows must be positive");
  const std::string jobs = argc > 2 ? std::string(",") + argv[2] + "," : "";
  static const std::set<std::string> kJobs = {
      "open",      "select_all",          "first_rows",
      "sort_name", "sort_name_desc",      "sort_price",
      "filter",    "filter_clear_sorted", "refresh_sorted",
      "ctrl_c",    "copy_psql",           "copy_insert",
      "copy_pk",   "open_steps",          "peak_open_sort_copy",
      "huge"};
  for (std::size_t at = 1; at < jobs.size();) {
    const std::size_t end = jobs.find(',', at);
    const std::string job = jobs.substr(at, end - at);
    if (!job.empty() && kJobs.count(job) == 0) {
      std::string known;
      for (const std::string& name : kJobs) known += (known.empty() ? "" : ", ") + name;
      Fail("no job is called \"" + job + "\" (the jobs: " + known + ")");
    }
    at = end + 1;
  }
  const auto wanted = [&](const std::string& job) {
    return jobs.empty() || jobs.find("," + job + ",") != std::string::npos;
  };
  const char* postgres_uri = std::getenv("RECORDCOPY_BENCH_POSTGRES_URI");
  const char* postgres_row_rows = std::getenv("RECORDCOPY_BENCH_POSTGRES_ROW_JOB_ROWS");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);

  char folder_template[] = "/tmp/recordcopy-bench-XXXXXX";
  if (mkdtemp(folder_template) == nullptr) Fail("cannot create a temporary folder");
  const std::filesystem::path folder = folder_template;

  int qt_argc = 1;
  char program[] = "recordcopy_bench";
  char* qt_argv[] = {program, nullptr};
  QApplication qt(qt_argc, qt_argv);
  Application->Initialize();

  const std::vector<Row> source = MakeRows(rows);
  std::printf("%-10s %-18s %8s %9s %10s %6s %8s %11s %8s\n", "engine", "job", "rows", "ours_s",
              "baseline_s", "ratio", "floor_s", "floor_ratio", "peak_mb");
  EngineRun sqlite;
  {
    std::unique_ptr<Baseline> baseline = MakeSqliteBaseline((folder / "bench.db").string());
    sqlite = RunJobs(*baseline, source, rows, 0, wanted);
  }
  if (wanted("huge")) {
    for (const Timing& timing : TimeHugeValue(folder / "huge.db", 1000, 10u << 20)) {
      Print("sqlite", Job{timing.job, timing.rows, timing.seconds});
    }
  }
  if (postgres_uri != nullptr && *postgres_uri != 0) {
    // A commit on a server waits for its log to reach the disk: the per-row copies run on fewer
    // rows there, as the rows column shows.
    const int row_rows = postgres_row_rows != nullptr ? std::atoi(postgres_row_rows) : 10000;
    std::unique_ptr<Baseline> baseline = MakePostgresBaseline(postgres_uri);
    const char* unsynced = std::getenv("RECORDCOPY_BENCH_POSTGRES_UNSYNCED_ROWS");
    const int unsynced_rows = unsynced != nullptr ? std::atoi(unsynced) : 100000;
    const EngineRun postgres =
        RunJobs(*baseline, source, row_rows > 0 ? row_rows : rows, unsynced_rows, wanted);
    std::printf("postgresql peak while opening is %.2f times sqlite's (%.1f against %.1f MiB)\n",
                postgres.open_peak_mb / sqlite.open_peak_mb, postgres.open_peak_mb,
                sqlite.open_peak_mb);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
