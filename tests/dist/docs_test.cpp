// The manual pages and the bash completion are made from the programs' --help when they are
// built. These tests hold what was made to the programs as built, and the hand-written parts of
// the pages to the options that exist, so an option added, renamed or dropped shows up here.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Program
{
    std::string name;
    std::string binary;
};

std::vector<Program> builtPrograms()
{
    std::vector<Program> programs { { "sorvex-cli", SORVEX_CLI } };
    if (std::string(SORVEX_WINDOW).size() > 0) {
        programs.push_back({ "sorvex", SORVEX_WINDOW });
    }
    return programs;
}

// Runs a shell command; its standard output, and its exit status in `status`.
std::string run(const std::string &command, int *status = nullptr)
{
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "could not run " << command;
        return output;
    }
    std::array<char, 4096> buffer;
    size_t count;
    while ((count = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        output.append(buffer.data(), count);
    }
    const int result = pclose(pipe);
    if (status != nullptr) {
        *status = result;
    }
    return output;
}

std::string quoted(const std::string &text)
{
    std::string result = "'";
    for (char c : text) {
        if (c == '\'') {
            result.append("'\\''");
        } else {
            result.push_back(c);
        }
    }
    result.push_back('\'');
    return result;
}

std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The options that --help lists: lines indented by at most four blanks that start with a dash,
// as `-q,--quiet` or `--dir DIR`.
std::set<std::string> helpOptions(const std::string &binary)
{
    int status = -1;
    const std::string help = run(quoted(binary) + " --help", &status);
    EXPECT_EQ(status, 0) << binary << " --help";
    std::set<std::string> options;
    static const std::regex optionLine("^ {1,4}(-[^ ]+)");
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, optionLine)) {
            continue;
        }
        std::istringstream names(match[1].str());
        for (std::string name; std::getline(names, name, ',');) {
            options.insert(name);
        }
    }
    return options;
}

// The page's text with the font changes and escaped dashes of roff taken out.
std::string roffText(const std::string &roff)
{
    std::string text = std::regex_replace(roff, std::regex(R"(\\f[BIRP])"), "");
    return std::regex_replace(text, std::regex(R"(\\-)"), "-");
}

// Every word of the text that looks like a long option: `--name`.
std::set<std::string> longOptionsIn(const std::string &text)
{
    std::set<std::string> words;
    static const std::regex longOption("--[a-z][a-z0-9-]*");
    for (std::sregex_iterator it(text.begin(), text.end(), longOption), end; it != end; ++it) {
        words.insert(it->str());
    }
    return words;
}

std::vector<std::string> complete(
    const std::vector<std::string> &words, const fs::path &folder = fs::current_path())
{
    std::string command = "cd " + quoted(folder.string()) + " && " + quoted(SORVEX_COMPLETE) + " "
        + quoted(SORVEX_DOCS_BUILT "/sorvex-cli.bash");
    for (const auto &word : words) {
        command.push_back(' ');
        command.append(quoted(word));
    }
    int status = -1;
    std::istringstream lines(run(command, &status));
    EXPECT_EQ(status, 0) << command;
    std::vector<std::string> offered;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            offered.push_back(line);
        }
    }
    std::sort(offered.begin(), offered.end());
    return offered;
}

TEST(ManPage, ListsEveryOptionOfHelp)
{
    for (const auto &program : builtPrograms()) {
        SCOPED_TRACE(program.name);
        const std::set<std::string> options = helpOptions(program.binary);
        EXPECT_TRUE(options.count("--help") == 1 && options.count("--version") == 1);
        const std::string page = roffText(readFile(SORVEX_DOCS_BUILT "/" + program.name + ".1"));
        for (const auto &option : options) {
            EXPECT_NE(page.find(option), std::string::npos) << option << " is not in the page";
        }
    }
}

TEST(ManPage, HandWrittenPartNamesOnlyOptionsThatExist)
{
    for (const auto &program : builtPrograms()) {
        SCOPED_TRACE(program.name);
        const std::set<std::string> options = helpOptions(program.binary);
        const std::string written =
            roffText(readFile(SORVEX_DOCS_SOURCE "/" + program.name + ".h2m"));
        for (const auto &option : longOptionsIn(written)) {
            EXPECT_EQ(options.count(option), 1u) << option << " is not an option of --help";
        }
    }
}

TEST(ManPage, ManFindsNoFault)
{
    for (const auto &program : builtPrograms()) {
        SCOPED_TRACE(program.name);
        // man's own check, as lintian runs it: every warning goes to the standard error.
        const std::string warnings =
            run("LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "
                + quoted(SORVEX_DOCS_BUILT "/" + program.name + ".1") + " 2>&1 >/dev/null");
        EXPECT_EQ(warnings, "");
    }
}

TEST(Completion, OffersEveryOptionOfHelp)
{
    const std::set<std::string> options = helpOptions(SORVEX_CLI);
    const std::vector<std::string> offered = complete({ "-" });
    EXPECT_EQ(std::set<std::string>(offered.begin(), offered.end()), options);
    EXPECT_EQ(complete({ "--dry" }), std::vector<std::string> { "--dry-run" });
}

TEST(Completion, ValueOfAnOptionByItsKind)
{
    // A folder of its own: another build's run of this test may be going on at the same time.
    std::string pattern = (fs::temp_directory_path() / "sorvex-completion-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    fs::create_directories(folder / "site");
    std::ofstream(folder / "page.htm") << "<p>";

    struct Case
    {
        const char *name;
        std::vector<std::string> words;
        std::vector<std::string> offered;
    };
    const Case cases[] = {
        { "a folder for --dir", { "--dir", "" }, { "site" } },
        { "files and folders for --query", { "--query", "" }, { "page.htm", "site" } },
        { "the choices of --backup", { "--backup", "" }, { "bak", "none", "prefix" } },
        { "a choice of --backup begun", { "--backup", "p" }, { "prefix" } },
        { "nothing for free text", { "--any", "" }, {} },
        { "files to search after the options", { "--any", "x", "" }, { "page.htm", "site" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(complete(c.words, folder), c.offered);
    }
    fs::remove_all(folder);
}

} // namespace

// "Open with" in a file manager hands the chosen files and folders to the window.
TEST(DesktopEntry, PassesTheChosenFilesAndFoldersToTheWindow)
{
    const std::string entry = readFile(SORVEX_DOCS_SOURCE "/org.sorvex.Sorvex.desktop");
    EXPECT_NE(entry.find("\nExec=sorvex %F\n"), std::string::npos) << entry;
    if (std::string(SORVEX_WINDOW).empty())
        return;
    // An option it does not know is refused before any window opens.
    int status = 0;
    run(quoted(SORVEX_WINDOW) + " --no-such-option 2>/dev/null", &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
}
