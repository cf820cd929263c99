#include "write_back.h"

#include "pass_host.h"
#include "replace_file.h"
#include "run_journal.h"
#include "search_job.h"
#include "target_files.h"

namespace sorvex {

namespace {

    // The bytes that never go into the "(find)" prefix of a backup name.
    constexpr std::string_view NAME_UNSAFE = "\t\n&\\/*?:<>\"|";

} // namespace

CString BackupName(const CString &target, const CString &findText, int backup, int prefix)
{
    if (!backup)
        return target;
    if (!prefix)
        return target + ".bak";
    CString cleaned = findText;
    for (char c : NAME_UNSAFE)
        cleaned.Remove(c);
    CString name = target;
    name.Insert(target.ReverseFind('/') + 1, "(" + cleaned + ")");
    return name;
}

bool WriteBack(const SearchJob &job, PassHost &host, const CString &target, const TargetText &text)
{
    if (!job.m_bReplace)
        return true;
    CString destination = BackupName(target, job.m_strFind, job.m_bBackup, job.m_bBackupPrefix);
    // Only a page read with CR LF pairs needs a second copy to write.
    CString expanded;
    if (text.bHadCrLf)
        expanded = ExpandLf(text.document);
    const CString &bytes = text.bHadCrLf ? expanded : text.document;
    const CString &original = text.bOriginalIsDocument ? text.document : text.original;
    // A file the pass did not change is left alone; only a backup is written whatever the
    // change, since the user asked for a second file.
    if (!job.m_bBackup && bytes.view() == original.view())
        return true;
    if (!host.ReviewWrite(destination, target, original.view(), bytes.view()))
        return true;
    ReplaceRules rules;
    if (job.m_bBackup) {
        // A backup holds the page's text: it gets the page's owner, group, mode and access
        // list, whatever stood at its name before, and a link there is replaced, not followed.
        rules.followLink = false;
        rules.metadataFrom = &text.info;
        rules.metadataPath = target.GetString();
    } else {
        rules.expected = &text.info;
    }
    // No page is written that its run could not undo.
    RunRecorder *journal = job.m_pJournal.get();
    if (journal) {
        const bool second = destination != target;
        std::optional<std::string_view> before;
        if (!second)
            before = original.view();
        if (!journal->RecordPage(destination.str(), target.str(), second, before, bytes.view())) {
            host.RecordFailed(destination, journal->ErrorNumber(), CString(journal->ErrorPath()));
            return false;
        }
    }
    const ReplaceResult replaced =
        ReplaceFile(destination, bytes.view(), job.m_pFileOps.get(), rules);
    if (replaced) {
        if (journal)
            journal->PageWritten();
        host.FileSaved(destination);
        return true;
    }
    if (replaced.step == ReplaceStep::CHANGED) {
        host.FileSkipped(target, PassHost::SkipReason::CHANGED);
        return true;
    }
    host.SaveFailed(destination, replaced.error);
    return false;
}

} // namespace sorvex
