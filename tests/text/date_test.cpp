// Black-box tests of date: fixed zones, and fixed times from -r on a file
// whose time the test sets. The clock is never set: -s and the operand TIME
// run only as an unprivileged user, where setting it must fail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>

#include "tests/harness.h"

namespace {
// Thu Jan  2 03:04:05 UTC 2020
constexpr time_t REF_TIME = 1577934245;

// The zone reaches the child through TZ, so the expected texts do not depend on the zone of the
// machine running the tests.
RunOptions tz_env(const std::string& tz) {
    RunOptions o;
    o.env = {"TZ=" + tz};
    return o;
}

const std::string usage = usage_text("date", "[OPTIONS] [+FMT] [TIME]");

// Creates or truncates the file, then sets access and modification time to when. The temporary
// stream closes at the end of its statement, so the byte is written before utimensat; a later
// write would move the time again. Returns false when the file could not be made or the time was
// refused.
bool set_mtime(const std::string& path, time_t when) {
    std::ofstream(path).put('x');
    struct timespec times[2] = {{when, 0}, {when, 0}};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

struct Case {
    const char* name;
    std::vector<std::string> args;  // "REF" stands for the reference file
    std::string tz, out, err;
    int status;
};

// Runs the rows with "REF" replaced by a file whose time is REF_TIME.
template <class Rows>
void run_date_cases(const Rows& cases) {
    // One reference file serves all rows. A failed ASSERT_TRUE leaves only this function, not the
    // test that called it, so callers keep this call as their last statement.
    ScratchDir dir;
    std::string ref = dir.file("ref");
    ASSERT_TRUE(set_mtime(ref, REF_TIME));
    run_output_cases(cases, [&](const Case& c) {
        // The rows are const and the path is known only at run time, so the replacement works on a
        // copy. Only an argument that is exactly REF is replaced.
        std::vector<std::string> args = c.args;
        for (std::string& a : args)
            if (a == "REF") a = ref;
        return run_applet("date", args, tz_env(c.tz));
    });
}

// In a POSIX TZ string the number is what must be added to local time to reach UTC, so zones east
// of Greenwich carry a minus sign.
constexpr const char* UTC = "UTC0";
constexpr const char* EAST = "XST-2";  // two hours east, no daylight saving
// One hour east of UTC, with summer time from the last Sunday of March at the default 02:00 to the
// last Sunday of October at 03:00. In 2020 these are 29 March and 25 October, the days used below
// for the skipped and the repeated hour.
constexpr const char* CET = "CET-1CEST,M3.5.0,M10.5.0/3";

TEST(Date, FormatsOfAFileTime) {
    // REF is 03:04:05 in UTC and so 05:04:05 in EAST. With -u both -R and the timed -I forms end
    // in the letters UTC, not in +0000. A format given as operand wins over -R. %f counts only at
    // the very start of the format, where it replaces all the rest; later in the text it is
    // printed as typed.
    const Case cases[] = {
        {"default", {"-r", "REF"}, UTC, "Thu Jan  2 03:04:05 UTC 2020\n", "", 0},
        {"zone", {"-r", "REF"}, EAST, "Thu Jan  2 05:04:05 XST 2020\n", "", 0},
        {"-u beats TZ", {"-u", "-r", "REF"}, EAST, "Thu Jan  2 03:04:05 UTC 2020\n", "", 0},
        {"-R", {"-R", "-r", "REF"}, EAST, "Thu, 02 Jan 2020 05:04:05 +0200\n", "", 0},
        {"-R -u names the zone", {"-R", "-u", "-r", "REF"}, EAST, "Thu, 02 Jan 2020 03:04:05 UTC\n", "", 0},
        {"-I", {"-I", "-r", "REF"}, EAST, "2020-01-02\n", "", 0},
        {"-u -I date only", {"-u", "-I", "-r", "REF"}, EAST, "2020-01-02\n", "", 0},
        {"-Idate", {"-Idate", "-r", "REF"}, EAST, "2020-01-02\n", "", 0},
        {"-Ihours", {"-Ihours", "-r", "REF"}, EAST, "2020-01-02T05+0200\n", "", 0},
        {"-Iminutes", {"-Iminutes", "-r", "REF"}, EAST, "2020-01-02T05:04+0200\n", "", 0},
        {"-Iseconds", {"-Iseconds", "-r", "REF"}, EAST, "2020-01-02T05:04:05+0200\n", "", 0},
        {"-u -Iseconds", {"-u", "-Iseconds", "-r", "REF"}, EAST, "2020-01-02T03:04:05UTC\n", "", 0},
        {"-u -Ihours", {"-u", "-Ihours", "-r", "REF"}, EAST, "2020-01-02T03UTC\n", "", 0},
        {"+FMT", {"-r", "REF", "+%Y-%j %H|%M|%S %s"}, UTC, "2020-002 03|04|05 1577934245\n", "", 0},
        {"+FMT beats -R", {"-R", "-r", "REF", "+%d"}, UTC, "02\n", "", 0},
        {"+%f", {"-r", "REF", "+%f"}, UTC, "2020.01.02-03:04:05\n", "", 0},
        {"+%f replaces all", {"-r", "REF", "+%fxyz %Y"}, UTC, "2020.01.02-03:04:05\n", "", 0},
        {"%f later is plain", {"-r", "REF", "+x%f"}, UTC, "x%f\n", "", 0},
        {"empty format", {"-r", "REF", "+"}, UTC, "\n", "", 0},
        {"literal text", {"-r", "REF", "+at %%"}, UTC, "at %\n", "", 0},
    };
    run_date_cases(cases);
}

// Fields that the text leaves out come from the time given with -r, except that the smaller units
// restart at zero: REF has 5 seconds, yet 12:30 gives 12:30:00, and 30 alone gives 00:30:00. The
// same holds for -D, where %M with 42 keeps the date but gives 00:42:00.
TEST(Date, TimeTexts) {
    // Plain digits are told apart by their count: 2 for MM, 4 for hhMM, then DD, mm, YY and CC are
    // each put in front, up to 12. Texts are read in the local zone, so 1230 in EAST is 10:30 UTC:
    // midnight 1577923200 plus 37800 gives 1577961000. Summer time is worked out for the new date,
    // so a January REF still gives CEST in July. In the repeated hour both possible instants print
    // as 02:30, so that row does not fix which one is chosen.
    const Case cases[] = {
        {"hh:MM today", {"-r", "REF", "-d", "12:30"}, UTC, "Thu Jan  2 12:30:00 UTC 2020\n", "", 0},
        {"hh:MM:SS", {"-r", "REF", "-d", "12:30:15"}, UTC, "Thu Jan  2 12:30:15 UTC 2020\n", "", 0},
        {"MM", {"-r", "REF", "-d", "30"}, UTC, "Thu Jan  2 00:30:00 UTC 2020\n", "", 0},
        {"MM.SS", {"-r", "REF", "-d", "30.07"}, UTC, "Thu Jan  2 00:30:07 UTC 2020\n", "", 0},
        {"hhMM", {"-r", "REF", "-d", "1230"}, UTC, "Thu Jan  2 12:30:00 UTC 2020\n", "", 0},
        {"hhMM.SS", {"-r", "REF", "-d", "1230.45"}, UTC, "Thu Jan  2 12:30:45 UTC 2020\n", "", 0},
        {"DDhhMM", {"-r", "REF", "-d", "151230"}, UTC, "Wed Jan 15 12:30:00 UTC 2020\n", "", 0},
        {"mmDDhhMM", {"-r", "REF", "-d", "03151230"}, UTC, "Sun Mar 15 12:30:00 UTC 2020\n", "", 0},
        {"YYmmDDhhMM is 19YY", {"-r", "REF", "-d", "2001020304"}, UTC, "Fri Jan  2 03:04:00 UTC 1920\n", "", 0},
        {"CCYYmmDDhhMM.SS", {"-r", "REF", "-d", "202107080910.30"}, UTC, "Thu Jul  8 09:10:30 UTC 2021\n", "", 0},
        {"month.day-hh:MM keeps the year", {"-r", "REF", "-d", "03.04-05:06"}, UTC,
         "Wed Mar  4 05:06:00 UTC 2020\n", "", 0},
        {"year.month.day-hh:MM", {"-r", "REF", "-d", "2021.03.04-05:06"}, UTC, "Thu Mar  4 05:06:00 UTC 2021\n", "",
         0},
        {"year-month-day hh:MM", {"-r", "REF", "-d", "2021-03-04 05:06"}, UTC, "Thu Mar  4 05:06:00 UTC 2021\n", "",
         0},
        {"year-month-day hh:MM:SS", {"-r", "REF", "-d", "2021-03-04 05:06:07"}, UTC,
         "Thu Mar  4 05:06:07 UTC 2021\n", "", 0},
        {"same minute both ways", {"-d", "2020.01.02-03:04", "+%s"}, UTC, "1577934240\n", "", 0},
        {"same minute year first", {"-d", "2020-01-02 03:04", "+%s"}, UTC, "1577934240\n", "", 0},
        {"local zone", {"-r", "REF", "-d", "1230", "+%s"}, EAST, "1577961000\n", "", 0},
        {"daylight saving found anew", {"-r", "REF", "-d", "2020-07-01 12:00"}, CET,
         "Wed Jul  1 12:00:00 CEST 2020\n", "", 0},
        {"-D reads with strptime", {"-r", "REF", "-D", "%Y/%m/%d %H", "-d", "2021/05/06 07"}, UTC,
         "Thu May  6 07:00:00 UTC 2021\n", "", 0},
        {"-D keeps other fields", {"-r", "REF", "-D", "%M", "-d", "42"}, UTC, "Thu Jan  2 00:42:00 UTC 2020\n", "",
         0},
        {"last minute of a day", {"-d", "2020-12-31 23:59:59", "+%s"}, UTC, "1609459199\n", "", 0},
        {"29 February of a leap year", {"-d", "2020-02-29 00:00"}, UTC, "Sat Feb 29 00:00:00 UTC 2020\n", "", 0},
        {"the hour the zone repeats", {"-d", "2020-10-25 02:30", "+%H:%M"}, CET, "02:30\n", "", 0},
    };
    run_date_cases(cases);
}

TEST(Date, InvalidTimes) {
    // mktime on its own would carry an excess into the next field, turning 12:75 into 13:15 and
    // 2021-02-29 into 1 March, so these rows demand a refusal instead. strptime accepts day 31 in
    // any month, which is why 2021-02-31 through -D needs its own row. 02:30 on 29 March 2020
    // never occurs in CET, as clocks jump from 02:00 to 03:00. The message quotes the text exactly
    // as it was given.
    const Case cases[] = {
        {"trailing letter", {"-d", "12:30x"}, UTC, "", "date: invalid date '12:30x'\n", 1},
        {"odd length", {"-d", "123"}, UTC, "", "date: invalid date '123'\n", 1},
        {"empty", {"-d", ""}, UTC, "", "date: invalid date ''\n", 1},
        {"too long", {"-d", "2020010203040"}, UTC, "", "date: invalid date '2020010203040'\n", 1},
        {"not digits", {"-d", "123a"}, UTC, "", "date: invalid date '123a'\n", 1},
        {"sign", {"-d", "-1-2"}, UTC, "", "date: invalid date '-1-2'\n", 1},
        {"no seconds", {"-d", "1230."}, UTC, "", "date: invalid date '1230.'\n", 1},
        {"junk after seconds", {"-d", "1230.5x"}, UTC, "", "date: invalid date '1230.5x'\n", 1},
        {"two dots", {"-d", "1230.5.6"}, UTC, "", "date: invalid date '1230.5.6'\n", 1},
        {"junk after colon seconds", {"-d", "12:30:1x"}, UTC, "", "date: invalid date '12:30:1x'\n", 1},
        {"colon but no form", {"-d", "a:b"}, UTC, "", "date: invalid date 'a:b'\n", 1},
        {"hour only", {"-d", "12:"}, UTC, "", "date: invalid date '12:'\n", 1},
        {"beyond mktime", {"-d", "2147483647.99999.01-00:00"}, UTC, "",
         "date: invalid date '2147483647.99999.01-00:00'\n", 1},
        {"-D no match", {"-D", "%Y/%m/%d", "-d", "xx"}, UTC, "", "date: invalid date 'xx'\n", 1},
        // A field out of its range is not carried into the next one.
        {"hour and minute", {"-d", "25:61"}, UTC, "", "date: invalid date '25:61'\n", 1},
        {"minute", {"-r", "REF", "-d", "12:75"}, UTC, "", "date: invalid date '12:75'\n", 1},
        {"hour", {"-d", "24:00"}, UTC, "", "date: invalid date '24:00'\n", 1},
        {"seconds", {"-d", "00:00:99"}, UTC, "", "date: invalid date '00:00:99'\n", 1},
        {"leap second", {"-d", "23:59:60"}, UTC, "", "date: invalid date '23:59:60'\n", 1},
        {"digit form minute", {"-d", "1299"}, UTC, "", "date: invalid date '1299'\n", 1},
        {"digit form seconds", {"-d", "1230.60"}, UTC, "", "date: invalid date '1230.60'\n", 1},
        {"digit form month", {"-d", "13011230"}, UTC, "", "date: invalid date '13011230'\n", 1},
        {"day of the month", {"-d", "2021-02-29 00:00"}, UTC, "", "date: invalid date '2021-02-29 00:00'\n", 1},
        {"day 0", {"-d", "2021.03.00-00:00"}, UTC, "", "date: invalid date '2021.03.00-00:00'\n", 1},
        {"month 0", {"-d", "00.10-00:00"}, UTC, "", "date: invalid date '00.10-00:00'\n", 1},
        {"-D day of the month", {"-D", "%Y-%m-%d", "-d", "2021-02-31"}, UTC, "",
         "date: invalid date '2021-02-31'\n", 1},
        {"skipped by the zone", {"-d", "2020-03-29 02:30"}, CET, "", "date: invalid date '2020-03-29 02:30'\n", 1},
        {"-r missing file", {"-r", "/nonexistent/f"}, UTC, "",
         "date: can't stat '/nonexistent/f': No such file or directory\n", 1},
    };
    run_date_cases(cases);
}

TEST(Date, UsageErrors) {
    // Conflicting options are tried in both orders, so neither may win by coming last. Once -d has
    // given the time, a TIME operand is one too many, and so is a second format.
    const Case cases[] = {
        {"-s with -d", {"-s", "1", "-d", "2"}, UTC, "", usage, 1},
        {"-d with -s", {"-d", "1", "-s", "2"}, UTC, "", usage, 1},
        {"-R with -I", {"-R", "-I"}, UTC, "", usage, 1},
        {"-I with -R", {"-Iseconds", "-R"}, UTC, "", usage, 1},
        {"bad -I spec", {"-Iweeks"}, UTC, "", usage, 1},
        {"operand after -d", {"-d", "1230", "1230"}, UTC, "", usage, 1},
        {"two formats", {"-d", "1230", "+%s", "+%s"}, UTC, "", usage, 1},
        {"unknown option", {"-x"}, UTC, "", "date: invalid option -- 'x'\n" + usage, 1},
    };
    run_date_cases(cases);
}

TEST(Date, Now) {
    // Reading the clock on both sides of the run brackets the child's reading, so no tolerance for
    // a slow machine is needed.
    time_t before = time(nullptr);
    RunResult r = run_applet("date", {"+%s"}, tz_env("UTC0"));
    time_t after = time(nullptr);
    // Stops here on failure because stoll throws when the output holds no number.
    ASSERT_EQ(r.status, 0);
    long long shown = std::stoll(r.out);
    EXPECT_GE(shown, before);
    EXPECT_LE(shown, after);
    // stoll ignores whatever follows the digits, so the text is rebuilt and compared to catch
    // trailing junk or a missing newline.
    EXPECT_EQ(r.out, std::to_string(shown) + "\n");

    // Without -r, a TIME fills in today's date.
    char day[16];
    struct tm tm;
    // The run may cross midnight, so the dates from before and after it are both accepted. The
    // child gets -u because the expected dates come from gmtime_r, which is also UTC.
    before = time(nullptr);
    r = run_applet("date", {"-u", "-d", "12:30:15", "+%Y-%m-%d %T"});
    std::strftime(day, sizeof day, "%Y-%m-%d", gmtime_r(&before, &tm));
    // Copied into a string now, since day is overwritten for the second date.
    std::string first = std::string(day) + " 12:30:15\n";
    after = time(nullptr);
    std::strftime(day, sizeof day, "%Y-%m-%d", gmtime_r(&after, &tm));
    std::string second = std::string(day) + " 12:30:15\n";
    EXPECT_TRUE(r.out == first || r.out == second) << r.out;
    EXPECT_EQ(r.err, "");
}

// A start time that localtime_r cannot break down is refused instead of
// printing garbage. Needs a file system that stores such a time (tmpfs).
TEST(Date, UnconvertibleFileTime) {
    // 10^17 seconds is about 3.2 billion years, more than the int year in struct tm can hold, so
    // localtime_r has to fail.
    const time_t far = 100000000000000000;
    // The process id keeps test runs going on at the same time from sharing one file.
    std::string path = "/dev/shm/kestrix-date-test-" + std::to_string(getpid());
    bool stored = set_mtime(path, far);
    struct stat st;
    // The time is read back because a file system may clamp it to its own range while utimensat
    // still reports success.
    stored = stored && stat(path.c_str(), &st) == 0 && st.st_mtime == far;
    // Removed before the requirement is checked, so that no file stays behind if the test ends
    // there.
    if (!stored) unlink(path.c_str());
    REQUIRE_FEATURE(stored, "no tmpfs at /dev/shm that keeps a file time of 10^17 seconds");
    RunResult r = run_applet("date", {"-r", path}, tz_env("UTC0"));
    unlink(path.c_str());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "date: invalid date '100000000000000000'\n");
    EXPECT_EQ(r.status, 1);
}

// Runs argv as an unprivileged user; refuses when the child could still
// have the right to set the clock.
std::vector<std::string> unprivileged(std::vector<std::string> argv) {
    // As root, the command is wrapped in setpriv, which switches to user and group 65534, drops
    // the supplementary groups and then executes the rest of argv. Leaving user id 0 also clears
    // the effective capabilities. Any other user runs argv unchanged.
    if (harness_is_root()) {
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    return argv;
}

// Reads the effective capability mask of a process started in the same way as the tests below; all
// zeros means it lacks CAP_SYS_TIME, the right to set the clock. A grep that fails or prints
// anything else also gives false, so doubt counts as a refusal.
bool unprivileged_has_no_capabilities() {
    RunResult r = run_program(unprivileged({"/bin/grep", "^CapEff:", "/proc/self/status"}));
    return r.status == 0 && r.out == "CapEff:\t0000000000000000\n";
}

TEST(Date, SettingTheClockFails) {
    // setpriv is needed only when there are root rights to drop.
    REQUIRE_FEATURE(access("/usr/bin/setpriv", X_OK) == 0 || !harness_is_root(), "setpriv is missing");
    // Must stay ahead of every run that passes a valid time: with the right to set the clock, the
    // first row would move the machine back to January 2020.
    ASSERT_TRUE(unprivileged_has_no_capabilities()) << "refusing: the test user could set the clock";
    ScratchDir dir;
    std::string ref = dir.file("ref");
    ASSERT_TRUE(set_mtime(ref, REF_TIME));
    // User 65534 needs search permission on the directory, or -r could not stat the reference file
    // and the rows would fail for the wrong reason.
    chmod(dir.path.c_str(), 0755);
    const std::string eperm = "date: cannot set date: Operation not permitted\n";
    // A valid time is printed even though setting it fails, so those rows expect both output and
    // the error. An invalid one stops earlier, with no output and no attempt to set. The value of
    // -I must be attached to it, so in -I seconds the word is taken as a TIME operand and refused.
    // The digits 01020304 read as 2 January, 03:04.
    const Case cases[] = {
        {"-s prints the time, fails", {"-r", "REF", "-s", "12:30"}, UTC, "Thu Jan  2 12:30:00 UTC 2020\n", eperm, 1},
        {"operand TIME sets", {"-r", "REF", "01020304"}, UTC, "Thu Jan  2 03:04:00 UTC 2020\n", eperm, 1},
        {"operand TIME with format", {"-r", "REF", "+%F %T", "2021-03-04 05:06:07"}, UTC, "2021-03-04 05:06:07\n",
         eperm, 1},
        {"-s with -D", {"-r", "REF", "-D", "%H.%M", "-s", "07.08"}, UTC, "Thu Jan  2 07:08:00 UTC 2020\n", eperm, 1},
        {"-I word is an operand", {"-I", "seconds"}, UTC, "", "date: invalid date 'seconds'\n", 1},
        {"-s invalid", {"-s", "12:30x"}, UTC, "", "date: invalid date '12:30x'\n", 1},
        {"-s out of range", {"-s", "25:61"}, UTC, "", "date: invalid date '25:61'\n", 1},
        {"operand out of range", {"00:00:99"}, UTC, "", "date: invalid date '00:00:99'\n", 1},
    };
    // run_date_cases would start the applet with the rights of the test itself, so the command
    // line is built here and passed through unprivileged.
    run_output_cases(cases, [&](const Case& c) {
        std::vector<std::string> argv{applet_path("date")};
        for (const std::string& a : c.args) argv.push_back(a == "REF" ? ref : a);
        return run_program(unprivileged(argv), tz_env(c.tz));
    });

    // A script that tests the status must not believe the clock was set.
    RunResult r = run_program(
        unprivileged({"/bin/sh", "-c", "\"$0\" -u -s 12:30 +%H:%M >/dev/null 2>&1 && echo set || echo failed",
                      applet_path("date")}));
    // All output of date is thrown away, so its exit status alone chooses between set and failed.
    // The shell ends with 0 either way, because echo is the last command it runs.
    EXPECT_EQ(r.out, "failed\n");
    EXPECT_EQ(r.status, 0);
}
}  // namespace
