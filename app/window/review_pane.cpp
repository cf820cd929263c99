/*
 * A dialog lists the pages a replace would change, each as a checkable top-level item, and lets
 * the user take or leave each group of edits that must go together. MakeReviewPage cuts, for each
 * edit, up to CONTEXT_BYTES of the same line on either side from the page's original bytes.
 * ShowPage uses those cuts to draw the edit in place, with only the bytes that differ marked.
 * Group items are made only when a page is first expanded. SetGroup alone changes what is taken
 * and keeps each page's takenEdits and m_nTaken in step; ShowStates and ShowCounts then bring the
 * check boxes, the counts and the Apply button up to date. m_bUpdating is raised around every
 * check state the code sets, so that OnItemChanged reacts only to the user. Chosen turns the taken
 * groups into an accepted flag per edit. Pages keep arriving while m_bSearching holds, and Apply
 * stays disabled until SearchEnded clears it.
 */
#include "review_pane.h"

#include "qt_strings.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSplitter>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace sorvex {

namespace {

    // How much of a change's line the pane shows on each side of it; a minified page's one line
    // is cut there.
    constexpr std::size_t CONTEXT_BYTES = 40;
    // Changes drawn at once beside the tree, from the one in hand on.
    constexpr int CHANGES_SHOWN = 60;
    // What an item's label shows of the bytes of a change.
    constexpr int LABEL_CHARS = 40;
    // Every item, whether a page or one of its groups, carries its page's index into m_pages under
    // this role, so PageOf works for both kinds.
    constexpr int PAGE_ROLE = Qt::UserRole;
    constexpr int GROUP_ROLE = Qt::UserRole + 1; // -1 on a page's item

    // The context taken around a change stops at either a carriage return or a line feed, so it
    // never spans two lines.
    bool IsBreak(char c)
    {
        return c == '\n' || c == '\r';
    }

    QString Count(long long n)
    {
        // A fixed English locale groups thousands with commas whatever the system's locale is, so
        // 12345 shows as "12,345".
        return QLocale(QLocale::English).toString(n);
    }

    // Bytes of a page as the pane shows them: line ends as a sign, so that a change stays on one
    // line.
    QString Shown(std::string_view bytes)
    {
        QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
        // A CRLF pair is replaced before the lone characters, so that it shows as one sign and not
        // two.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\u21b5"));
        text.replace(QChar('\n'), QStringLiteral("\u21b5"));
        text.replace(QChar('\r'), QStringLiteral("\u21b5"));
        text.replace(QChar('\t'), QChar(' '));
        return text;
    }

    QString Cut(const QString &text, int most)
    {
        // most includes the ellipsis: a 41-character text cut at 40 keeps 39 characters and adds
        // "…".
        return text.size() <= most ? text : text.left(most - 1) + QChar(0x2026);
    }

} // namespace

ReviewPage MakeReviewPage(const PageChanges &changes, std::string_view original)
{
    ReviewPage page;
    page.changes = changes;
    // One Context is pushed per edit, in edit order, so context[i] belongs to edits[i], as
    // ShowPage assumes.
    for (const PageEdit &edit : changes.edits) {
        ReviewPage::Context context;
        const std::size_t at = std::min(std::size_t(edit.offset), original.size());
        std::size_t from = at;
        // This walks back at most CONTEXT_BYTES, stopping at a line break. For an edit at offset
        // 100 on a line that starts at 10, from stops at 60 and bCutBefore is true; if the line
        // started at 80, from stops at 80 and bCutBefore is false.
        while (from > 0 && at - from < CONTEXT_BYTES && !IsBreak(original[from - 1]))
            --from;
        context.bCutBefore = from > 0 && !IsBreak(original[from - 1]);
        // The context after begins past the old bytes the edit replaces, and both ends are clamped
        // so that an edit past the page's end gives empty context.
        const std::size_t end = std::min(at + edit.oldBytes.size(), original.size());
        std::size_t to = end;
        while (to < original.size() && to - end < CONTEXT_BYTES && !IsBreak(original[to]))
            ++to;
        context.bCutAfter = to < original.size() && !IsBreak(original[to]);
        context.before = original.substr(from, at - from);
        context.after = original.substr(end, to - end);
        page.context.push_back(std::move(context));
    }
    return page;
}

struct ReviewPane::Page
{
    ReviewPage review;
    // Each group lists indexes into the page's edits; an edit whose group lies outside 0 to
    // groupCount - 1 is in none.
    std::vector<std::vector<int>> groups; // the edits of each group
    // One entry per group, set to 1 while the group is taken.
    std::vector<char> taken; // of each group
    // Over all pages, these add up to m_nTaken.
    long long takenEdits = 0;
    QTreeWidgetItem *item = nullptr;
    bool bFilled = false; // the groups' items are made
};

ReviewPane::ReviewPane(QWidget *parent)
    : QDialog(parent)
    , m_counts(new QLabel(this))
    , m_filter(new QLineEdit(this))
    , m_allBox(new QCheckBox(QStringLiteral("All"), this))
    , m_tree(new QTreeWidget(this))
    , m_view(new QTextEdit(this))
    , m_applyButton(new QPushButton(this))
    , m_cancelButton(new QPushButton(QStringLiteral("Cancel"), this))
{
    setWindowTitle(QStringLiteral("Review Replace All"));
    m_filter->setPlaceholderText(QStringLiteral("Filter pages"));
    m_filter->setClearButtonEnabled(true);
    m_tree->setHeaderHidden(true);
    m_tree->setUniformRowHeights(true);
    // The filter lets eventFilter take the review keys before the tree sees them.
    m_tree->installEventFilter(this);
    m_view->setReadOnly(true);
    m_view->setLineWrapMode(QTextEdit::NoWrap);
    m_allBox->setChecked(true);

    auto *left = new QWidget(this);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto *top = new QHBoxLayout;
    top->addWidget(m_allBox);
    top->addWidget(m_filter, 1);
    leftLayout->addLayout(top);
    leftLayout->addWidget(m_tree, 1);
    auto *splitter = new QSplitter(this);
    splitter->addWidget(left);
    splitter->addWidget(m_view);
    splitter->setStretchFactor(1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_counts, 1);
    buttons->addWidget(m_applyButton);
    buttons->addWidget(m_cancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);
    resize(900, 560);

    connect(m_tree, &QTreeWidget::itemChanged, this, &ReviewPane::OnItemChanged);
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
        [this](QTreeWidgetItem *current) { OnCurrentChanged(current); });
    // The children are made on the first expand only; until then, the indicator set in AddPage
    // lets a page look expandable with no children.
    connect(m_tree, &QTreeWidget::itemExpanded, this, &ReviewPane::FillChildren);
    connect(m_filter, &QLineEdit::textChanged, this, &ReviewPane::OnFilterChanged);
    // A click takes every change unless all are taken already, whatever state it moved to.
    connect(m_allBox, &QCheckBox::clicked, this, [this] { OnAllToggled(m_nTaken < m_nChanges); });
    connect(m_applyButton, &QPushButton::clicked, this, [this] {
        // This repeats the test that enables the button, so a click that arrives while the search
        // still runs is ignored.
        if (!m_bSearching && m_nTaken > 0)
            emit ApplyRequested();
    });
    connect(m_cancelButton, &QPushButton::clicked, this, &ReviewPane::reject);
    ShowCounts();
}

ReviewPane::~ReviewPane() = default;

void ReviewPane::AddPage(ReviewPage review)
{
    Page page;
    const PageChanges &changes = review.changes;
    // A negative groupCount gives no groups.
    page.groups.resize(std::size_t(std::max(changes.groupCount, 0)));
    for (std::size_t i = 0; i < changes.edits.size(); ++i) {
        const int group = changes.edits[i].group;
        if (group >= 0 && group < changes.groupCount)
            page.groups[std::size_t(group)].push_back(int(i));
    }
    // A page starts with every group taken, and its takenEdits starts at every one of its edits.
    page.taken.assign(page.groups.size(), 1);
    page.takenEdits = (long long)changes.edits.size();
    page.review = std::move(review);
    const int index = int(m_pages.size());
    // Setting the check state below emits itemChanged, which the flag keeps from reaching
    // OnItemChanged.
    m_bUpdating = true;
    auto *item = new QTreeWidgetItem(m_tree);
    item->setText(0,
        QStringLiteral("%1 (%2)").arg(ToQString(page.review.changes.target),
            Count((long long)page.review.changes.edits.size())));
    item->setToolTip(0, ToQString(page.review.changes.target));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Checked);
    item->setData(0, PAGE_ROLE, index);
    item->setData(0, GROUP_ROLE, -1);
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    const QString filter = m_filter->text();
    // A page that arrives while a filter is typed is shown or hidden by the same test as
    // OnFilterChanged: its full target, ignoring case.
    item->setHidden(!filter.isEmpty() && !item->toolTip(0).contains(filter, Qt::CaseInsensitive));
    m_bUpdating = false;
    page.item = item;
    m_nChanges += (long long)page.review.changes.edits.size();
    m_nTaken += page.takenEdits;
    m_pages.push_back(std::move(page));
    // The first page becomes current, which draws it through currentItemChanged, and the tree
    // takes the focus so that the review keys work at once.
    if (index == 0) {
        m_tree->setCurrentItem(item);
        m_tree->setFocus();
    }
    // Within AddPages, the counts are shown once, after the whole batch.
    if (!m_bBatch)
        ShowCounts();
}

void ReviewPane::AddPages(std::vector<ReviewPage> pages)
{
    // Painting is held while the batch goes in, so the tree repaints once.
    m_tree->setUpdatesEnabled(false);
    m_bBatch = true;
    for (ReviewPage &page : pages)
        AddPage(std::move(page));
    m_bBatch = false;
    m_tree->setUpdatesEnabled(true);
    ShowCounts();
}

void ReviewPane::SearchEnded(bool completed)
{
    // From now on Apply can be enabled, and the counts lose "(searching…)".
    m_bSearching = false;
    (void)completed;
    ShowCounts();
}

long long ReviewPane::TakenCount() const
{
    return m_nTaken;
}

long long ReviewPane::ChangeCount() const
{
    return m_nChanges;
}

std::shared_ptr<ReviewedChanges> ReviewPane::Chosen() const
{
    auto chosen = std::make_shared<ReviewedChanges>();
    // Only pages with a taken edit go out, each with one flag per edit: true where the edit's
    // group is taken and false otherwise, including for edits in no group.
    for (const Page &page : m_pages) {
        if (page.takenEdits == 0)
            continue;
        std::vector<bool> accepted(page.review.changes.edits.size(), false);
        for (std::size_t group = 0; group < page.groups.size(); ++group)
            if (page.taken[group])
                for (int edit : page.groups[group])
                    accepted[std::size_t(edit)] = true;
        chosen->pages.push_back(page.review.changes);
        chosen->accepted.push_back(std::move(accepted));
    }
    return chosen;
}

int ReviewPane::PageOf(const QTreeWidgetItem *item) const
{
    return item ? item->data(0, PAGE_ROLE).toInt() : -1;
}

void ReviewPane::FillChildren(QTreeWidgetItem *pageItem)
{
    const int index = PageOf(pageItem);
    // Group items, and items with no page, have no children to make.
    if (index < 0 || pageItem->data(0, GROUP_ROLE).toInt() >= 0)
        return;
    Page &page = m_pages[std::size_t(index)];
    // A page's children are made only once.
    if (page.bFilled)
        return;
    page.bFilled = true;
    m_bUpdating = true;
    QList<QTreeWidgetItem *> items;
    items.reserve(qsizetype(page.groups.size()));
    const std::vector<PageEdit> &edits = page.review.changes.edits;
    for (std::size_t group = 0; group < page.groups.size(); ++group) {
        // An empty group gets no item, so a child's position can differ from its group number;
        // ShowStates reads the group from the item's role for that reason.
        if (page.groups[group].empty())
            continue;
        const PageEdit &edit = edits[std::size_t(page.groups[group].front())];
        QString label = QStringLiteral("Line %1: %2 \u2192 %3")
                            .arg(edit.line)
                            .arg(Cut(Shown(edit.oldBytes), LABEL_CHARS),
                                Cut(Shown(edit.newBytes), LABEL_CHARS));
        if (page.groups[group].size() > 1)
            label += QStringLiteral(" (and %1 more that go with it)")
                         .arg(Count((long long)page.groups[group].size() - 1));
        auto *item = new QTreeWidgetItem;
        item->setText(0, label);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, page.taken[group] ? Qt::Checked : Qt::Unchecked);
        item->setData(0, PAGE_ROLE, index);
        item->setData(0, GROUP_ROLE, int(group));
        items.push_back(item);
    }
    pageItem->addChildren(items);
    m_bUpdating = false;
}

void ReviewPane::SetGroup(int index, int group, bool taken)
{
    Page &page = m_pages[std::size_t(index)];
    // An unchanged state returns here, so that the counts never move twice for the same group.
    if (bool(page.taken[std::size_t(group)]) == taken)
        return;
    page.taken[std::size_t(group)] = taken ? 1 : 0;
    const long long edits = (long long)page.groups[std::size_t(group)].size();
    // For example, leaving a group of 3 edits lowers both the page's takenEdits and m_nTaken by 3.
    page.takenEdits += taken ? edits : -edits;
    m_nTaken += taken ? edits : -edits;
}

void ReviewPane::ShowStates(int index)
{
    Page &page = m_pages[std::size_t(index)];
    m_bUpdating = true;
    const long long all = (long long)page.review.changes.edits.size();
    // The page's box is tri-state, worked out from its taken edits against all of its edits.
    page.item->setCheckState(0,
        page.takenEdits == 0         ? Qt::Unchecked
            : page.takenEdits == all ? Qt::Checked
                                     : Qt::PartiallyChecked);
    for (int i = 0; i < page.item->childCount(); ++i) {
        QTreeWidgetItem *child = page.item->child(i);
        const int group = child->data(0, GROUP_ROLE).toInt();
        child->setCheckState(0, page.taken[std::size_t(group)] ? Qt::Checked : Qt::Unchecked);
    }
    m_bUpdating = false;
}

void ReviewPane::OnItemChanged(QTreeWidgetItem *item, int)
{
    if (m_bUpdating)
        return;
    const int index = PageOf(item);
    if (index < 0)
        return;
    const int group = item->data(0, GROUP_ROLE).toInt();
    // Any state other than Unchecked counts as taken.
    const bool taken = item->checkState(0) != Qt::Unchecked;
    if (group >= 0) {
        SetGroup(index, group, taken);
    } else {
        // A page item's state goes to every one of its groups.
        for (std::size_t g = 0; g < m_pages[std::size_t(index)].groups.size(); ++g)
            SetGroup(index, int(g), taken);
    }
    ShowStates(index);
    ShowCounts();
    // The view is redrawn, so that changes just left out turn grey.
    if (m_tree->currentItem())
        OnCurrentChanged(m_tree->currentItem());
}

void ReviewPane::OnAllToggled(bool on)
{
    for (std::size_t index = 0; index < m_pages.size(); ++index) {
        for (std::size_t g = 0; g < m_pages[index].groups.size(); ++g)
            SetGroup(int(index), int(g), on);
        // Each page's boxes are set after its groups change, and the counts are shown once at the
        // end.
        ShowStates(int(index));
    }
    ShowCounts();
    if (m_tree->currentItem())
        OnCurrentChanged(m_tree->currentItem());
}

void ReviewPane::OnFilterChanged(const QString &text)
{
    // Only page items are filtered, by their full target ignoring case; their groups go with them.
    for (const Page &page : m_pages)
        page.item->setHidden(
            !text.isEmpty() && !page.item->toolTip(0).contains(text, Qt::CaseInsensitive));
}

void ReviewPane::ShowCounts()
{
    QString counts = QStringLiteral("%1 changes in %2 pages")
                         .arg(Count(m_nChanges), Count((long long)m_pages.size()));
    if (m_bSearching)
        counts += QStringLiteral(" (searching\u2026)");
    m_counts->setText(counts);
    m_applyButton->setText(
        QStringLiteral("&Apply %1 of %2").arg(Count(m_nTaken), Count(m_nChanges)));
    m_applyButton->setEnabled(!m_bSearching && m_nTaken > 0);
    m_bUpdating = true;
    // The All box mirrors the pages: empty with none taken, checked with all taken, partly checked
    // otherwise.
    m_allBox->setCheckState(m_nTaken == 0 ? Qt::Unchecked
            : m_nTaken == m_nChanges      ? Qt::Checked
                                          : Qt::PartiallyChecked);
    m_bUpdating = false;
}

void ReviewPane::OnCurrentChanged(QTreeWidgetItem *current)
{
    const int index = PageOf(current);
    if (index < 0) {
        m_view->clear();
        return;
    }
    // A page item starts at its first group, since a page's group role is -1.
    ShowPage(index, std::max(0, current->data(0, GROUP_ROLE).toInt()));
}

// The page's changes from the first of group on, each in its line: only the characters that
// change are marked, and a change left out is greyed.
void ReviewPane::ShowPage(int index, int group)
{
    const Page &page = m_pages[std::size_t(index)];
    const std::vector<PageEdit> &edits = page.review.changes.edits;
    // The view begins at the group's first edit, or at edit 0 when the page has no groups or that
    // group is empty.
    std::size_t first = page.groups.empty() || page.groups[std::size_t(group)].empty()
        ? 0
        : std::size_t(page.groups[std::size_t(group)].front());
    QString html = QStringLiteral("<html><body style=\"font-family: monospace\">");
    // At most CHANGES_SHOWN edits are drawn, from first on.
    const std::size_t last = std::min(edits.size(), first + std::size_t(CHANGES_SHOWN));
    for (std::size_t i = first; i < last; ++i) {
        const PageEdit &edit = edits[i];
        const ReviewPage::Context &context = page.review.context[i];
        const std::string &oldBytes = edit.oldBytes, &newBytes = edit.newBytes;
        std::size_t head = 0;
        // head is the length of the common start and tail the length of the common end of what is
        // left, so only the middle is marked. For old "color" and new "colour", head is 4 and tail
        // 1: the struck part is empty and the added part is "u".
        while (head < oldBytes.size() && head < newBytes.size() && oldBytes[head] == newBytes[head])
            ++head;
        std::size_t tail = 0;
        // tail is bounded by what follows head, so the two never overlap.
        while (tail < oldBytes.size() - head && tail < newBytes.size() - head
            && oldBytes[oldBytes.size() - 1 - tail] == newBytes[newBytes.size() - 1 - tail])
            ++tail;
        const bool taken = page.taken[std::size_t(edit.group)] != 0;
        // The text is escaped after Shown, so a page's bytes can never become markup.
        const auto plain = [](std::string_view bytes) { return Shown(bytes).toHtmlEscaped(); };
        QString line = QStringLiteral("<p style=\"margin: 2px; %1\"><b>%2</b>&nbsp;&nbsp;")
                           .arg(taken ? QString() : QStringLiteral("color: gray"))
                           .arg(edit.line);
        if (context.bCutBefore)
            line += QChar(0x2026);
        line += plain(context.before) + plain(std::string_view(oldBytes).substr(0, head));
        line +=
            QStringLiteral("<span style=\"background: #f6c6c6; text-decoration: "
                           "line-through\">%1</span>")
                .arg(plain(std::string_view(oldBytes).substr(head, oldBytes.size() - head - tail)));
        line +=
            QStringLiteral("<span style=\"background: #c6efc6\">%1</span>")
                .arg(plain(std::string_view(newBytes).substr(head, newBytes.size() - head - tail)));
        // The common end is the same in both strings, so it is taken from the old bytes.
        line += plain(std::string_view(oldBytes).substr(oldBytes.size() - tail));
        line += plain(context.after);
        if (context.bCutAfter)
            line += QChar(0x2026);
        if (page.groups[std::size_t(edit.group)].size() > 1)
            line += QStringLiteral("&nbsp;&nbsp;<i>(taken or left with %1 other change(s) it "
                                   "depends on)</i>")
                        .arg(page.groups[std::size_t(edit.group)].size() - 1);
        html += line + QStringLiteral("</p>");
    }
    if (last < edits.size())
        html += QStringLiteral("<p><i>%1 more change(s) below; select one to see it.</i></p>")
                    .arg(Count((long long)(edits.size() - last)));
    m_view->setHtml(html + QStringLiteral("</body></html>"));
}

void ReviewPane::MoveToChange(int step)
{
    QTreeWidgetItem *current = m_tree->currentItem();
    if (!current)
        return;
    QTreeWidgetItem *pageItem = current->parent() ? current->parent() : current;
    // From a page item, child starts before the first child when moving forward, or at 0 when
    // moving back, so that a step of -1 leaves this page for the last change of the one before it.
    int child = current->parent() ? pageItem->indexOfChild(current) : (step > 0 ? -1 : 0);
    int top = m_tree->indexOfTopLevelItem(pageItem);
    // The loop ends on the first child it reaches or when no shown page is left; a page without
    // children is passed over.
    for (;;) {
        FillChildren(pageItem);
        child += step;
        if (child >= 0 && child < pageItem->childCount()) {
            pageItem->setExpanded(true);
            m_tree->setCurrentItem(pageItem->child(child));
            return;
        }
        // On to the next page that shows.
        do
            top += step;
        while (
            top >= 0 && top < m_tree->topLevelItemCount() && m_tree->topLevelItem(top)->isHidden());
        if (top < 0 || top >= m_tree->topLevelItemCount())
            return;
        pageItem = m_tree->topLevelItem(top);
        FillChildren(pageItem);
        // Moving back lands on the new page's last child, and moving forward on its first.
        child = step > 0 ? -1 : pageItem->childCount();
    }
}

void ReviewPane::MoveToPage(int step)
{
    QTreeWidgetItem *current = m_tree->currentItem();
    if (!current)
        return;
    int top = m_tree->indexOfTopLevelItem(current->parent() ? current->parent() : current);
    // Hidden pages are skipped, and nothing moves when no shown page lies in that direction.
    do
        top += step;
    while (top >= 0 && top < m_tree->topLevelItemCount() && m_tree->topLevelItem(top)->isHidden());
    if (top >= 0 && top < m_tree->topLevelItemCount())
        m_tree->setCurrentItem(m_tree->topLevelItem(top));
}

bool ReviewPane::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_tree && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool control = key->modifiers() & Qt::ControlModifier;
        switch (key->key()) {
        case Qt::Key_Space:
            // The new state goes through itemChanged to OnItemChanged, as a click does; a partly
            // checked page becomes unchecked.
            if (QTreeWidgetItem *item = m_tree->currentItem())
                item->setCheckState(
                    0, item->checkState(0) == Qt::Unchecked ? Qt::Checked : Qt::Unchecked);
            // The key is eaten, so the tree does not act on it as well.
            return true;
        case Qt::Key_N:
            MoveToChange(1);
            return true;
        case Qt::Key_P:
            MoveToChange(-1);
            return true;
        case Qt::Key_Down:
        case Qt::Key_Up:
            // Plain Up and Down go on to the tree and move one item at a time.
            if (!control)
                break;
            MoveToPage(key->key() == Qt::Key_Down ? 1 : -1);
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ReviewPane::reject()
{
    // Cancelled is emitted before the dialog closes, both for the Cancel button and for any other
    // path that reaches reject, such as Escape.
    emit Cancelled();
    QDialog::reject();
}

} // namespace sorvex
