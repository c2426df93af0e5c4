/*
 * Saves and restores a DataGrid's layout in an INI file. A "grid" section holds the sort column
 * and order, and one "column <name>" section per column holds its visual position, width,
 * visibility and any filter text. saveLayout builds the whole file anew and replaces the old one.
 * restoreLayout first applies each column's width, visibility and filter, then moves the columns
 * into their saved order, then sets the sort, and finally re-places the filter boxes, the footer
 * sums and the pinned column.
 */
#include "DataGrid.h"

#include "DataGridParts.h"
#include "settings/IniFile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace efatura::gui {

// The layout file: one section for the grid, one per column, keyed by the column's name.
Status DataGrid::saveLayout() const
{
    if (m_layoutFile.isEmpty())
        return makeError(ErrorKind::Config, u"Liste görünümü için dosya adı belirlenmemiş."_s);
    IniFile ini;
    ini.setValue(u"grid"_s, u"format"_s, u"1"_s);
    ini.setValue(u"grid"_s, u"sort_column"_s, sortColumn());
    ini.setValue(u"grid"_s, u"sort_order"_s,
                 m_sortOrder == Qt::AscendingOrder ? u"ascending"_s : u"descending"_s);
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const GridColumn &col = m_model->column(c);
        const QString section = u"column "_s + col.name;
        ini.setValue(section, u"position"_s, QString::number(m_header->visualIndex(c)));
        // The width comes from m_widths, not from the header, and is 0 when m_widths has no entry
        // for the column.
        ini.setValue(section, u"width"_s, QString::number(m_widths.value(c)));
        ini.setValue(section, u"visible"_s, m_header->isSectionHidden(c) ? u"false"_s : u"true"_s);
        // Only a non-empty filter is written. On restore, a filterable column without this key has
        // its filter cleared.
        if (!m_proxy->filterText(c).isEmpty())
            ini.setValue(section, u"filter"_s, m_proxy->filterText(c));
    }
    const Status written = ini.write(m_layoutFile);
    // The detail shown falls back to the error's message when the write reports no detail.
    if (!written)
        return makeError(ErrorKind::File,
                         u"Liste görünümü kaydedilemedi: %1"_s.arg(QDir::toNativeSeparators(m_layoutFile)),
                         written.error().detail.isEmpty() ? written.error().message : written.error().detail);
    return {};
}

Status DataGrid::restoreLayout()
{
    // With no file name, or no file at that path, restoring succeeds and the layout is left as it
    // is.
    if (m_layoutFile.isEmpty() || !QFileInfo::exists(m_layoutFile))
        return {};
    auto read = IniFile::read(m_layoutFile);
    if (!read)
        return makeError(ErrorKind::Config,
                         u"Liste görünümü okunamadı: %1"_s.arg(QDir::toNativeSeparators(m_layoutFile)),
                         read.error().message);
    const IniFile &ini = read.value();

    struct Placed {
        int column;
        int position;
    };
    QList<Placed> order;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const GridColumn &col = m_model->column(c);
        // The section is looked up under the lower-cased name.
        const QString section = (u"column "_s + col.name).toLower();
        bool ok = false;
        const int position = ini.value(section, u"position"_s).toInt(&ok);
        if (ok)
            order.append({c, position});
        const int width = ini.value(section, u"width"_s).toInt(&ok);
        // Widths outside 1..4999 are ignored. A hidden column keeps its width in m_widths instead
        // of resizing its section.
        if (ok && width > 0 && width < 5000) {
            if (m_header->isSectionHidden(c))
                m_widths[c] = width;
            else
                m_header->resizeSection(c, width);
        }
        const QString visible = ini.value(section, u"visible"_s);
        // Any value other than "true" or "false" leaves the column's visibility unchanged.
        if (visible == u"true"_s || visible == u"false"_s)
            m_header->setSectionHidden(c, visible == u"false"_s);
        if (ini.contains(section, u"filter"_s))
            setColumnFilter(col.name, ini.value(section, u"filter"_s));
        else if (col.filterable)
            setColumnFilter(col.name, QString());
    }
    // Place columns left to right in their saved order; columns the file does not know keep theirs.
    std::stable_sort(order.begin(), order.end(),
                     [](const Placed &a, const Placed &b) { return a.position < b.position; });
    // Columns are moved in ascending saved position, each clamped to the last index. For example,
    // A saved at 2 and B at 0: B is moved to 0 first, then A to 2.
    for (const Placed &p : std::as_const(order)) {
        const int target = std::clamp(p.position, 0, m_model->columnCount() - 1);
        const int from = m_header->visualIndex(p.column);
        if (from != target)
            m_header->moveSection(from, target);
    }
    const QString sortName = ini.value(u"grid"_s, u"sort_column"_s);
    const Qt::SortOrder order2 =
        ini.value(u"grid"_s, u"sort_order"_s) == u"descending"_s ? Qt::DescendingOrder : Qt::AscendingOrder;
    // An empty name clears the sort; a name no column has leaves the current sort as it is.
    if (sortName.isEmpty())
        sortByColumn(QString(), Qt::AscendingOrder);
    else if (m_model->columnIndex(sortName) >= 0)
        sortByColumn(sortName, order2);
    // The sections may have moved or resized, so the filter boxes, the sums and the pinned strip
    // are laid out again.
    m_header->placeEditors();
    if (m_footer)
        m_footer->place();
    invalidateFooter();
    placePinned();
    return {};
}

} // namespace efatura::gui
