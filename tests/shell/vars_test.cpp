// Tests of the shell's variable table, positional parameters and `local`.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/harness.h"
#include "tests/shell/front_helpers.h"

namespace {
// Runs `fn` in a child process, so changes to the shell's global state do not reach other tests.
// The child's exit status carries the result: what `fn` returns, or 100 plus the fault kind when a
// shell error jumps out of it. Step numbers returned by the tests therefore have to stay below
// 100.
RunResult with_vars(const std::function<int()>& fn) {
    return run_in_child([&] {
        front_setup(nullptr);
        current_command_name = nullptr;
        RecoveryPoint rp;
        // sigsetjmp returns 0 when the point is first set, and nonzero when an error jumps back
        // here. The second argument 0 means that the signal mask is not saved.
        if (sigsetjmp(rp.target.env, 0) != 0) {
            recovery_remove(&rp);
            return 100 + shell->fault_kind;
        }
        // Installed after sigsetjmp has filled in the jump buffer, since an error must not jump
        // through an unset one.
        recovery_install(&rp);
        return fn();
    });
}

std::string value(const char* name) {
    const char* v = var_lookup(name);
    // The marker keeps an unset variable apart from an empty one, and a std::string must not be
    // built from a null pointer.
    return v ? v : "<unset>";
}

TEST(ShellVars, BuiltinVariables) {
    RunResult r = with_vars([] {
        printf("[%s][%s][%s][%s][%s][%s]\n", var_lookup("IFS"), var_lookup("PATH"), var_lookup("PS1"),
               var_lookup("PS2"), var_lookup("PS4"), var_lookup("OPTIND"));
        ShellVar* v = var_find("PS2");
        // The flags are compared for equality, so an extra flag such as export on the initial
        // record fails the test too.
        return v == &vars->builtin_vars[BV_PS2] && v->flags == (VAR_KEEP_RECORD | VAR_BORROWED_TEXT) ? 0 : 1;
    });
    // The default prompt depends on the effective user: "# " for root, "$ " for others.
    std::string ps1 = geteuid() == 0 ? "# " : "$ ";
    EXPECT_EQ(r.out, "[ \t\n][/sbin:/usr/sbin:/bin:/usr/bin][" + ps1 + "][> ][+ ][1]\n");
    EXPECT_EQ(r.status, 0);
}

TEST(ShellVars, SetLookupAndHashChains) {
    RunResult r = with_vars([] {
        // Names that share a bucket, and names that differ only in length.
        const char* names[] = {"a", "ab", "abc", "b", "ba", "x_1", "X", "_", "long_variable_name"};
        // All names are set before the first is read back, so an entry lost or overwritten by a
        // later insertion is noticed.
        for (const char* n : names) var_set(n, n, 0);
        for (const char* n : names)
            if (value(n) != n) return 1;
        var_set("a", "changed", 0);
        if (value("a") != "changed" || value("ab") != "ab") return 2;
        // The name ends at the first '='; the second belongs to the value.
        var_set_text("c=1=2", 0);
        if (value("c") != "1=2") return 3;
        // A null value declares the name without setting it: the record exists and its text is the
        // bare name, but lookup gives null. The empty string below is a real value and clears the
        // flag.
        var_set("d", nullptr, 0);
        if (var_lookup("d") || !(var_find("d")->flags & VAR_NO_VALUE) || std::strcmp(var_find("d")->text, "d")) return 4;
        var_set("d", "", 0);
        if (value("d") != "" || (var_find("d")->flags & VAR_NO_VALUE)) return 5;
        var_set("e=ignored", "v", 0);  // the name ends at '='
        if (value("e") != "v") return 6;
        return var_lookup("nosuch") ? 7 : 0;
    });
    EXPECT_EQ(r.status, 0);
}

TEST(ShellVars, Errors) {
    struct {
        const char* name;
        std::function<void()> fn;
        const char* err;
    } cases[] = {
        {"bad name", [] { var_set("1a", "b", 0); }, "sh: 1a: bad variable name\n"},
        {"bad name with value", [] { var_set("1a=b", "c", 0); }, "sh: 1a: bad variable name\n"},
        {"empty name", [] { var_set("", "c", 0); }, "sh: : bad variable name\n"},
        {"bad character", [] { var_set("a-b", "c", 0); }, "sh: a-b: bad variable name\n"},
        {"read only", [] {
             var_set("x", "1", VAR_FROZEN);
             var_set("x", "2", 0);
         }, "sh: x: is read only\n"},
        {"read only probe", [] {
             var_set("x", "1", VAR_FROZEN);
             // A probe assigns nothing but still makes the read-only check, so it fails like a
             // real assignment.
             var_set_text("x=2", VAR_PROBE_ONLY);
         }, "sh: x: is read only\n"},
        {"read only, handed-over text", [] {
             var_set("x", "1", VAR_FROZEN);
             // Here the text is a heap copy handed to the callee, unlike the literals used above;
             // the read-only error must come out the same.
             var_set_text(shell_strdup("x=2"), VAR_GIVEN_TEXT);
         }, "sh: x: is read only\n"},
        {"OPTIND hook", [] { var_set("OPTIND", "x", 0); }, "sh: Illegal number: x\n"},
    };
    run_cases(cases, [&](const auto& c) {
        RunResult r = with_vars([&] {
            c.fn();
            // Reached when no error was raised; status 0 then fails the check for 100 +
            // FAULT_ERROR.
            return 0;
        });
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 100 + FAULT_ERROR);
    });
}

TEST(ShellVars, FlagsAndHooks) {
    RunResult r = with_vars([] {
        var_set_text("p=1", VAR_PROBE_ONLY);
        if (var_find("p")) return 1;  // a probe creates nothing
        var_set("x", "1", VAR_EXPORTED);
        var_set("x", "2", 0);
        if (!(var_find("x")->flags & VAR_EXPORTED)) return 2;  // export stays
        // Setting OPTIND runs a hook that copies the number into the getopts state and resets the
        // offset to -1.
        var_set("OPTIND", "3", 0);
        if (vars->params.getopts_index != 3 || vars->params.getopts_offset != -1) return 3;
        // An offset other than -1 is planted so that the later normal assignment can be seen to
        // reset it.
        vars->params.getopts_offset = 5;
        // With the hook bypassed the text becomes "9" while the index stays at 3. The bypass holds
        // for this call alone and must not be stored in the record, or the next assignment would
        // skip the hook as well.
        var_set("OPTIND", "9", VAR_BYPASS_HOOK);
        if (vars->params.getopts_index != 3 || value("OPTIND") != "9") return 4;
        var_set("OPTIND", "1", 0);
        if (vars->params.getopts_index != 1 || vars->params.getopts_offset != -1) return 5;
        if (var_find("OPTIND")->flags & (VAR_BYPASS_HOOK | VAR_PROBE_ONLY)) return 6;
        shell->option_flags[SHOPT_ALLEXPORT] = 1;
        var_set("y", "1", 0);
        if (!(var_find("y")->flags & VAR_EXPORTED)) return 7;
        // Turned off again so that the variables set below are not exported as a side effect.
        shell->option_flags[SHOPT_ALLEXPORT] = 0;
        char scratch[] = "s=arena";
        var_set_text(scratch, VAR_SCRATCH_TEXT);
        if (var_find("s")->text != scratch) return 8;  // not copied
        // The old text is a local array, so replacing it must not free it.
        var_set("s", "heap", 0);
        return value("s") == "heap" ? 0 : 9;
    });
    EXPECT_EQ(r.status, 0);
}

TEST(ShellVars, Unset) {
    RunResult r = with_vars([] {
        // Results of var_unset: 2 for a name that is not in the table, 0 when the variable ends up
        // unset, 1 when it is read-only and kept.
        if (var_unset("nosuch") != 2) return 1;
        var_set("x", "1", VAR_EXPORTED);
        if (var_unset("x") != 0 || var_find("x")) return 2;
        var_set("r", "1", VAR_FROZEN);
        if (var_unset("r") != 1 || value("r") != "1") return 3;
        var_set("d", nullptr, VAR_EXPORTED);
        if (var_unset("d") != 0 || !var_find("d")) return 4;  // already unset: unchanged
        // A built-in record stays, unset and no longer exported.
        var_set("PS2", "x", VAR_EXPORTED);
        if (var_unset("PS2") != 0) return 5;
        ShellVar* v = var_find("PS2");
        if (v != &vars->builtin_vars[BV_PS2] || var_lookup("PS2") || (v->flags & VAR_EXPORTED)) return 6;
        var_set("PS2", "again", 0);
        return value("PS2") == "again" ? 0 : 7;
    });
    EXPECT_EQ(r.status, 0);
}

TEST(ShellVars, CollectAndEnvironment) {
    RunResult r = with_vars([] {
        char a[] = "ENV_A=1", b[] = "ENV_B=two words", c[] = "NOEQUALS";
        char* env[] = {a, b, c, nullptr};
        // Imported records point into the given strings, which must therefore outlive them. A
        // string without '=' is skipped.
        vars_import_environ(env);
        if (var_find("ENV_A")->text != a || !(var_find("ENV_A")->flags & VAR_BORROWED_TEXT)) return 1;
        if (var_find("NOEQUALS")) return 2;
        var_set("local_only", "x", 0);
        var_set("declared", nullptr, VAR_EXPORTED);
        // The first argument names flags a record must have, the second flags it must not have.
        // "local_only" fails the first condition and "declared" the second.
        char** list = var_collect(VAR_EXPORTED, VAR_NO_VALUE);
        std::string seen;
        for (char** s = list; *s; ++s) seen += std::string(*s) + ";";
        printf("%s\n", seen.c_str());
        // Changing an imported variable copies instead of writing into the
        // environment string.
        var_set("ENV_A", "2", 0);
        return std::strcmp(a, "ENV_A=1") == 0 ? 0 : 3;
    });
    EXPECT_EQ(r.status, 0);
    // The output is searched rather than compared whole, as the list may hold other exported
    // variables too.
    EXPECT_NE(r.out.find("ENV_A=1;"), std::string::npos);
    EXPECT_NE(r.out.find("ENV_B=two words;"), std::string::npos);
    EXPECT_EQ(r.out.find("local_only"), std::string::npos);
    EXPECT_EQ(r.out.find("declared"), std::string::npos);
}

TEST(ShellVars, LookupForBuiltin) {
    RunResult r = with_vars([] {
        var_set("IFS", " ", 0);
        char a[] = "IFS=:", b[] = "X=1", c[] = "IFS=;";
        // Linked from the tail, so the order is IFS=:, X=1, IFS=;. The later assignment of a
        // repeated name wins, which gives ";".
        WordItem w3 = {nullptr, c}, w2 = {&w3, b}, w1 = {&w2, a};
        prefix_assignments = &w1;
        std::string got = var_lookup_for_builtin("IFS");
        std::string other = var_lookup_for_builtin("PS4");
        // The global pointer is cleared before the list items on this stack frame go away. The
        // table's own IFS must still be a blank, as prefix assignments are looked up without being
        // stored.
        prefix_assignments = nullptr;
        return got == ";" && other == "+ " && value("IFS") == " " ? 0 : 1;
    });
    EXPECT_EQ(r.status, 0);
}

TEST(ShellVars, SetQuiet) {
    RunResult r = with_vars([] {
        var_set("r", "1", VAR_FROZEN);
        // The quiet form prints the message but returns 1 instead of jumping to the recovery
        // point, so the lines after it still run.
        int bad = var_set_quiet("r", "2", 0);
        int good = var_set_quiet("q", "3", 0);
        printf("%d %d %s\n", bad, good, var_lookup("q"));
        // The hold count becomes the exit status, so the check for 0 also proves that the failed
        // call left the count balanced.
        return shell->hold_count;
    });
    EXPECT_EQ(r.err, "sh: r: is read only\n");
    EXPECT_EQ(r.out, "1 0 3\n");
    EXPECT_EQ(r.status, 0);
}

TEST(ShellVars, SetList) {
    RunResult r = with_vars([] {
        char a[] = "A=1", b[] = "B=2";
        WordItem w2 = {nullptr, b}, w1 = {&w2, a};
        var_set_list(&w1, VAR_EXPORTED);
        return value("A") == "1" && value("B") == "2" && (var_find("B")->flags & VAR_EXPORTED) ? 0 : 1;
    });
    EXPECT_EQ(r.status, 0);
}

TEST(ShellVars, Names) {
    EXPECT_TRUE(valid_name("a"));
    EXPECT_TRUE(valid_name("_a1"));
    EXPECT_FALSE(valid_name("1a"));
    EXPECT_FALSE(valid_name(""));
    EXPECT_FALSE(valid_name("a-b"));
    EXPECT_FALSE(valid_name("a="));
    // Letters outside ASCII are refused; such bytes are negative where char is signed.
    EXPECT_FALSE(valid_name("\xe9t\xe9"));
    EXPECT_TRUE(looks_like_assignment("a=b"));
    EXPECT_TRUE(looks_like_assignment("a="));
    EXPECT_FALSE(looks_like_assignment("=b"));
    EXPECT_FALSE(looks_like_assignment("1a=b"));
    const char* s = "abc=1";
    EXPECT_EQ(name_end(s), s + 3);
    const char* nine = "9";
    // When the first character cannot start a name, the result is the start itself, meaning an
    // empty name.
    EXPECT_EQ(name_end(nine), nine);
    const char* t = "-x";
    EXPECT_EQ(name_end(t), t);
}

TEST(ShellVars, PositionalParameters) {
    RunResult r = with_vars([] {
        char a[] = "one", b[] = "two";
        char* argv[] = {a, b, nullptr};
        params_replace(argv);
        PositionalParams* p = &vars->params;
        // The list has to be a copy owned by the table and closed by a null pointer, so it does
        // not depend on the caller's array. Replacing it also restarts getopts at index 1, offset
        // -1.
        if (p->count != 2 || !p->owned || p->list[0] == a || std::strcmp(p->list[1], "two") || p->list[2]) return 1;
        if (p->getopts_index != 1 || p->getopts_offset != -1) return 2;
        char* none[] = {nullptr};
        params_replace(none);
        if (p->count != 0 || p->list[0]) return 3;
        params_free(p);
        // Freeing clears the owned mark, so the same list is not taken for owned storage
        // afterwards.
        return p->owned ? 4 : 0;
    });
    EXPECT_EQ(r.status, 0);
}

TEST(ShellVars, LocalSaveAndRestore) {
    RunResult r = with_vars([] {
        var_set("x", "outer", VAR_EXPORTED);
        var_set("r", "ro", VAR_FROZEN);
        shell->option_flags[SHOPT_XTRACE] = 0;
        char a1[] = "x=inner", a2[] = "y", a3[] = "z=new", a4[] = "-", a5[] = "OPTIND=5";
        // One argument for each form: with a value, a bare name (left unset inside the scope), a
        // second name with a value, "-" to save the shell options, and a variable with a hook.
        char* args[] = {a1, a2, a3, a4, a5, nullptr};
        local_declare(args);
        if (value("x") != "inner" || value("z") != "new" || var_lookup("y") || !var_find("y")) return 1;
        if (vars->params.getopts_index != 5) return 2;
        // Changes made after the declaration must be undone as well, including the option switched
        // on below, which "-" has saved as off.
        var_set("x", "changed", 0);
        var_set("y", "set", 0);
        shell->option_flags[SHOPT_XTRACE] = 1;
        locals_restore();
        if (local_saves) return 3;
        if (value("x") != "outer" || !(var_find("x")->flags & VAR_EXPORTED)) return 4;
        // Neither name existed before the declaration, so both must be unset again.
        if (var_lookup("y") || var_lookup("z")) return 5;
        if (shell->option_flags[SHOPT_XTRACE] != 0) return 6;
        if (value("OPTIND") != "1" || vars->params.getopts_index != 1) return 7;  // hook saw the old value
        // A read-only variable: the assignment fails, the save record stays.
        char b1[] = "r=new";
        char* args2[] = {b1, nullptr};
        if (var_set_quiet("dummy", "1", 0)) return 8;
        // A second recovery point inside the one from with_vars catches the expected error here,
        // so the test can go on and look at what it left behind.
        RecoveryPoint rp;
        if (sigsetjmp(rp.target.env, 0) == 0) {
            recovery_install(&rp);
            local_declare(args2);
            // Reached when the declaration wrongly succeeds; an error jumps back to sigsetjmp
            // above instead.
            return 9;
        }
        // The inner point is removed first, so that a later error goes to the outer one again. The
        // save record made before the failed assignment is still listed, and restoring it must
        // bring back both the value and the read-only flag.
        recovery_remove(&rp);
        locals_restore();
        return value("r") == "ro" && (var_find("r")->flags & VAR_FROZEN) ? 0 : 10;
    });
    EXPECT_EQ(r.err, "sh: r: is read only\n");
    EXPECT_EQ(r.status, 0);
}

TEST(ShellVars, LocalBadName) {
    RunResult r = with_vars([] {
        char a[] = "1a=b";
        char* args[] = {a, nullptr};
        // Nothing here catches the error, so it ends the run through the recovery point in
        // with_vars.
        local_declare(args);
        return 0;
    });
    EXPECT_EQ(r.err, "sh: 1a: bad variable name\n");
    EXPECT_EQ(r.status, 100 + FAULT_ERROR);
}
}  // namespace
