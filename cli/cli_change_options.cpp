// Replacing: text, the eleven tag actions, a loaded query's own replacement, and where the
// changed text goes.
#include "cli_option_groups.h"
#include "search_job.h"
#include "sorvexscan.h"

#include <algorithm>

namespace sorvex {

// The position of a name is the action's index. ACTION_OPTIONS is read at the same index, and
// Apply stores it in m_nAction, so the two tables must keep the same order.
const char *const ACTION_NAMES[11] = { "change-tag", "remove-attribute", "strip-tag", "remove-tag",
    "replace-contents", "replace-tag", "set-attribute", "add-after-end", "add-after-start",
    "add-before-end", "add-before-start" };

} // namespace sorvex

namespace sorvex::cli {

namespace {

    // Each tag action is an option of its own with a fixed number of words, by action index.
    struct ActionOption
    {
        // The number of values the option takes after its name; 0 makes it a flag.
        int words;
        const char *wordNames;
        const char *help;
    };
    // Entry i describes ACTION_NAMES[i]; entry 6, "set-attribute", takes two words, NAME and
    // VALUE.
    constexpr ActionOption ACTION_OPTIONS[11] = {
        { 1, "NAME", "Give the element the tag name NAME (\"Change Tag\")" },
        { 1, "NAME", "Take attribute NAME out of the start tag" },
        { 0, "", "Keep the contents, remove the tags (\"Strip Tag\")" },
        { 0, "", "Remove the element and its contents" },
        { 1, "TEXT", "Put TEXT in place of the contents" },
        { 1, "TEXT", "Put TEXT in place of the element and its contents" },
        { 2, "NAME VALUE", "Give attribute NAME the value VALUE" },
        { 1, "TEXT", "Add TEXT after the end tag" },
        { 1, "TEXT", "Add TEXT after the start tag" },
        { 1, "TEXT", "Add TEXT before the end tag" },
        { 1, "TEXT", "Add TEXT before the start tag" },
    };

    std::string OptionName(int action)
    {
        return std::string("--") + ACTION_NAMES[action];
    }

    // How an action is typed now, for the messages that name it.
    std::string Spelling(int action)
    {
        const ActionOption &option = ACTION_OPTIONS[action];
        // "--set-attribute NAME VALUE" for action 6, but just "--strip-tag" for action 2, which
        // takes no words.
        return option.words == 0 ? OptionName(action) : OptionName(action) + " " + option.wordNames;
    }

} // namespace

void ChangeOptions::Add(CLI::App &app)
{
    const char *change = "Replacing text (finding every hit is the default)";
    // The option pointers are kept so that Apply can ask Given whether each was on the command
    // line.
    m_pReplaceAll = app.add_option("--replace-all", m_replaceAll,
                           "Replace what --any, --text or --find finds with TEXT")
                        ->type_name("TEXT")
                        ->group(change);
    const char *actions = "Tag actions (change what --tag finds; one of)";
    for (int action = 0; action < 11; ++action) {
        const ActionOption &option = ACTION_OPTIONS[action];
        if (option.words == 0) {
            // A flag stores no value; Apply learns that it was given only from m_pActions.
            m_pActions[action] = app.add_flag(OptionName(action), option.help)->group(actions);
            continue;
        }
        // expected with allow_extra_args(false) makes the option take exactly its number of words,
        // so "--set-attribute NAME VALUE" consumes the two arguments after it.
        m_pActions[action] = app.add_option(OptionName(action), m_actionWords[action], option.help)
                                 ->expected(option.words)
                                 ->allow_extra_args(false)
                                 ->type_name(option.wordNames)
                                 ->group(actions);
    }
    const char *writing = "Writing the changes";
    app.add_flag("--replace", m_bReplace,
           "Run the loaded query's own replacement\n(its replace text or tag action)")
        ->group(writing);
    m_pBackup = app.add_option("--backup", m_backup,
                       "Leave the files as they are and write the changed text\n"
                       "beside them, as name.bak (bak) or (find text)name (prefix);\n"
                       "none writes over the files")
                    ->type_name("bak|prefix|none")
                    ->group(writing);
    app.add_flag("--dry-run", m_bDryRun,
           "Write nothing; print a unified diff for every file that would change")
        ->group(writing);
    app.add_flag("--interactive", m_bInteractive,
           "Show each change and ask whether to make it: [y]es, [n]o,\n"
           "[a]ll in this page, [q]uit; then write the changes taken")
        ->group(writing);
    app.add_flag(
           "--no-journal", m_bNoJournal, "Keep no record of the run, so that it cannot be undone")
        ->group(writing);
    // Group "" keeps the old spellings out of the help while they still parse, so Apply can name
    // the new spelling instead of a bare unknown-option error; "--to" stores nothing, and only its
    // presence is read.
    m_pRetiredAction = app.add_option("--action", m_retiredAction)->group("");
    m_pRetiredTo = app.add_option("--to")->group("");
}

void ChangeOptions::Apply(CliOptions &o) const
{
    CQueryFile &q = o.query;
    // The old spellings are checked first, so that an old command gets its new form before any
    // other error.
    if (Given(m_pRetiredAction)) {
        // "--action strip-tag" is found at index 2 and the message says it is now "--strip-tag".
        const auto known = std::find(
            std::begin(ACTION_NAMES), std::end(ACTION_NAMES), std::string_view(m_retiredAction));
        throw UsageError { known == std::end(ACTION_NAMES) ? "unknown --action " + m_retiredAction
                    + "; each tag action is an option of its own now, such as --strip-tag"
                                                           : "--action " + m_retiredAction
                    + " is now " + Spelling(int(known - std::begin(ACTION_NAMES))) };
    }
    if (Given(m_pRetiredTo))
        throw UsageError { "--action change-tag --to NAME is now " + Spelling(ACTION_CHANGE_TAG) };

    // -1 means no action. A second action given throws at once, naming the first one found and the
    // new one.
    int action = -1;
    for (int i = 0; i < 11; ++i) {
        if (!Given(m_pActions[i]))
            continue;
        if (action >= 0)
            throw UsageError { "choose one tag action, not both " + OptionName(action) + " and "
                + OptionName(i) };
        action = i;
    }
    if (Given(m_pReplaceAll) && action >= 0)
        throw UsageError { "--replace-all replaces text and " + OptionName(action)
            + " changes tags: give one" };
    if (Given(m_pReplaceAll)) {
        if (q.m_nFindWhat == FIND_TAG)
            throw UsageError { "--replace-all works with --any, --text and --find; to change "
                               "what --tag finds use a tag action such as --set-attribute" };
        q.m_strReplace = Text(m_replaceAll);
        o.bReplace = true;
    }
    if (action >= 0) {
        if (q.m_nFindWhat != FIND_TAG)
            throw UsageError { OptionName(action)
                + " changes what --tag finds; to replace text use --replace-all" };
        const std::vector<std::string> &words = m_actionWords[action];
        q.m_nAction = action;
        // change-tag and remove-attribute fill m_strActionName, set-attribute fills the name and
        // the value, and the other one-word actions put TEXT into m_strReplace; strip-tag and
        // remove-tag set only m_nAction.
        if (action == ACTION_CHANGE_TAG || action == ACTION_REMOVE_ATTRIBUTE) {
            q.m_strActionName = Text(words.at(0));
        } else if (action == ACTION_SET_ATTRIBUTE) {
            q.m_strActionName = Text(words.at(0));
            q.m_strActionValue = Text(words.at(1));
        } else if (ACTION_OPTIONS[action].words == 1) {
            q.m_strReplace = Text(words.at(0));
        }
        o.bReplace = true;
    }
    // "--replace" turns on the loaded query's own replacement and leaves the query's fields as
    // loaded.
    if (m_bReplace)
        o.bReplace = true;
    // Without --backup the query keeps its loaded backup settings. "none" clears m_bBackup and
    // leaves m_bBackupPrefix alone.
    if (Given(m_pBackup)) {
        if (m_backup != "bak" && m_backup != "prefix" && m_backup != "none")
            throw UsageError { "--backup takes bak, prefix or none, not " + m_backup };
        if (m_backup == "none") {
            q.m_bBackup = 0;
        } else {
            q.m_bBackup = 1;
            q.m_bBackupPrefix = m_backup == "prefix" ? 1 : 0;
        }
    }
    // These checks come after every source of o.bReplace (--replace-all, a tag action, --replace),
    // so "--dry-run --replace" is accepted.
    if (m_bDryRun && !o.bReplace)
        throw UsageError { "--dry-run previews a replacement: add --replace-all TEXT or a tag "
                           "action" };
    if (m_bInteractive && !o.bReplace)
        throw UsageError { "--interactive asks before each change of a replacement: add "
                           "--replace-all TEXT or a tag action" };
    if (m_bInteractive && m_bDryRun)
        throw UsageError { "choose one of --interactive and --dry-run" };
    // The three flags reach o only after all the checks above have passed.
    o.bDryRun = m_bDryRun;
    o.bInteractive = m_bInteractive;
    o.bNoJournal = m_bNoJournal;
}

} // namespace sorvex::cli
