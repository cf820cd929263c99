/*
 * Words what a search leaves out as English phrases. LeftOutText walks the rules in IgnoreSource
 * order, skips rules that left out nothing, and joins one phrase per rule with commas, adding the
 * files over the size limit last. FiltersText does the same for the exclusions, the ignore files
 * and the size limit, wrapped in "(except ...)".
 */
#include "left_out_text.h"

#include "path_text.h"
#include "search_job.h"

#include <QLocale>
#include <QStringList>
#include <iterator>

namespace sorvex {

namespace {

    // How the end message names each rule, by IgnoreSource.
    constexpr const char *LEFT_OUT_BY[] = { "excluded", "ignored by .sorvexignore",
        "ignored by .ignore", "ignored by .gitignore", "ignored by .git/info/exclude",
        "ignored by the global excludes file" };
    // Adding an IgnoreSource without naming it here fails to compile.
    static_assert(std::size(LEFT_OUT_BY) == std::size_t(IgnoreSource::COUNT));

    // The English locale groups with commas, so 1204 becomes "1,204". The singular is used only
    // for exactly 1.
    QString counted(long long count, const char *one, const char *many)
    {
        // Grouped as the user reads large numbers: a project's dependencies run to thousands.
        return QLocale(QLocale::English).toString(count) + QLatin1Char(' ')
            + QLatin1String(count == 1 ? one : many);
    }

} // namespace

QString LeftOutText(const LeftOutCounts &leftOut, int overLimit, int limitMegabytes)
{
    QStringList items;
    bool lastNamedFiles = false; // the last item counts files only
    for (std::size_t rule = 0; rule < leftOut.size(); ++rule) {
        const LeftOutCount &count = leftOut[rule];
        // A rule that left out nothing gets no item at all.
        if (count.files == 0 && count.folders == 0)
            continue;
        QString item;
        if (count.files > 0)
            item = counted(count.files, "file", "files");
        if (count.files > 0 && count.folders > 0)
            item += QStringLiteral(" and ");
        if (count.folders > 0)
            item += counted(count.folders, "folder", "folders");
        items << item + QLatin1Char(' ') + QLatin1String(LEFT_OUT_BY[rule]);
        // Set for each rule kept, so the flag describes the last item written.
        lastNamedFiles = count.folders == 0;
    }
    if (overLimit > 0) {
        // After a count of files the noun goes without saying.
        const QString number = lastNamedFiles ? QLocale(QLocale::English).toString(overLimit)
                                              : counted(overLimit, "file", "files");
        items << number + QStringLiteral(" over %1 MB").arg(limitMegabytes);
    }
    return items.join(QStringLiteral(", "));
}

QString FiltersText(
    const CArray<CString, const CString &> &excludes, bool ignoreFiles, int limitMegabytes)
{
    QStringList items;
    if (!excludes.IsEmpty())
        items << ToDisplay(JoinExclusions(excludes));
    if (ignoreFiles)
        items << QStringLiteral("ignored files");
    if (limitMegabytes > 0)
        items << QStringLiteral("files over %1 MB").arg(limitMegabytes);
    // With no filter in force the label gets nothing, not empty brackets.
    if (items.isEmpty())
        return {};
    return QStringLiteral("(except %1)").arg(items.join(QStringLiteral(", ")));
}

} // namespace sorvex
