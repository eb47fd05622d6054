// tests/files/fixture.h: scratch trees and case tables for the file applets.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/harness.h"

// One applet run in a fresh scratch directory (also its working directory).
// '@' in args, out and err stands for the scratch directory's path.
struct FileCase {
    const char* name;
    std::vector<std::string> args;
    std::string out, err;
    int status;
    std::function<void(const ScratchDir&)> setup = nullptr;
    std::function<void(const ScratchDir&)> check = nullptr;
    std::string input = "";
};

void run_file_cases(const std::string& applet, const std::vector<FileCase>& cases);

std::string fill_at(const std::string& text, const std::string& dir);
// Type and permission bits, or 0 when the path cannot be examined (lstat).
mode_t lmode_of(const std::string& path);
bool exists(const std::string& path);
std::string link_of(const std::string& path);
void make_dir(const std::string& path, mode_t mode = 0755);
void make_link(const std::string& target, const std::string& path);
void make_file(const std::string& path, const std::string& content, mode_t mode = 0644);
std::string file_text(const std::string& path);
// Entry names of a directory in the order the directory returns them.
std::vector<std::string> dir_order(const std::string& path);
// The argv of running an applet as an unprivileged user (nobody) via setpriv.
std::vector<std::string> as_nobody(const std::string& applet, const std::vector<std::string>& args);
