// The shared list grid: model contract, display forms, footer sums, filters, sorting on values,
// check and button columns, and the saved layout.
#include "common/TurkishFormat.h"
#include "widgets/DataGrid.h"
#include "widgets/Dialogs.h"
#include "widgets/InvoiceText.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using namespace efatura::gui;

namespace {

// SECIM is a text field: the check column stores the texts "True" and "False" in it, not a
// boolean.
MemTable makeTable()
{
    return MemTable({{u"SECIM"_s, FieldType::Text, 10},
                     {u"TARIH"_s, FieldType::Date},
                     {u"BELGENO"_s, FieldType::Text, 50},
                     {u"MUSTERI_ADI"_s, FieldType::Text, 255},
                     {u"TOPLAM"_s, FieldType::Real},
                     {u"KDV"_s, FieldType::Real}});
}

// SECIM is left empty, so new rows start unticked.
void addRow(MemTable &t, const QDate &date, const QString &no, const QString &name, double total, double vat)
{
    const int r = t.append();
    t.set(r, u"TARIH"_s, date);
    t.set(r, u"BELGENO"_s, no);
    t.set(r, u"MUSTERI_ADI"_s, name);
    t.set(r, u"TOPLAM"_s, total);
    t.set(r, u"KDV"_s, vat);
}

// Every test uses this column set: a row-number column, a check column on SECIM, five data columns
// and a button column with one SİL button. The two amount columns are currency with footer sums,
// and KDV starts hidden. Grid calls use the first argument, the column's own name; data columns
// also name their table field.
QList<GridColumn> columns()
{
    return {GridColumn::rowNumber(u"SIRANO"_s),
            GridColumn::check(u"SECIMCOL"_s, u"SECIM"_s).withWidth(28),
            GridColumn::data(u"TARIHCOL"_s, u"Fatura Tarihi"_s, u"TARIH"_s),
            GridColumn::data(u"BELGENOCOL"_s, u"Belge No"_s, u"BELGENO"_s),
            GridColumn::data(u"ADCOL"_s, u"Müşteri Adı"_s, u"MUSTERI_ADI"_s),
            GridColumn::data(u"TOPLAMCOL"_s, u"Toplam Tutar"_s, u"TOPLAM"_s).currency().sum(),
            GridColumn::data(u"KDVCOL"_s, u"Kdv Tutar"_s, u"KDV"_s).currency().sum().hidden(),
            GridColumn::buttons(u"SILCOL"_s, {u"SİL"_s})};
}

// Five rows whose text order differs from their value order.
void fill(MemTable &t)
{
    // Cleared first, so a refill after removals gives the same five rows at table rows 0 to 4. As
    // text, A-10 sorts before A-2 and A-9, 1.234,50 before 9,00, and 01.02.2024 before 15.01.2023.
    t.clear();
    addRow(t, QDate(2024, 2, 1), u"A-9"_s, u"Işık Ltd"_s, 9.0, 1.8);
    addRow(t, QDate(2023, 1, 15), u"A-10"_s, u"Çiçek A.Ş."_s, 100.0, 20.0);
    addRow(t, QDate(2024, 1, 20), u"A-2"_s, u"ılgaz"_s, 1234.5, 246.9);
    addRow(t, QDate(2024, 3, 5), u"B-1"_s, u"İnci Turizm"_s, -50.25, -10.05);
    addRow(t, QDate(2024, 3, 6), u"B-2"_s, u"Deniz"_s, 0.005, 0.0);
}

// A double click as the window system delivers it: a click, then the second press as a double click.
void doubleClick(QWidget *widget, const QPoint &at)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
}

// Returns the document numbers in the order the grid shows its rows, after sort and filters, by
// reading each shown row's table row.
QStringList shownNumbers(const DataGrid &grid)
{
    QStringList out;
    for (int row : grid.shownRows())
        out << grid.model()->table()->text(row, u"BELGENO"_s);
    return out;
}

} // namespace

class TestDataGrid : public QObject {
    Q_OBJECT

private slots:
    // init() runs before every test function and every data row, so each starts with a fresh empty
    // table.
    void init() { m_table = makeTable(); }

    void modelContract();
    void displayForms_data();
    void displayForms();
    void amountFormat_data();
    void amountFormat();
    void checkColumnStoresTrueFalse();
    void footerSumsFollowFilterAndChanges();
    void footerFiguresReadWholeAtAnyWidth();
    void footerSumsFollowTheRowRule();
    void totalSignOfDocuments_data();
    void totalSignOfDocuments();
    void filterFoldsTurkishCase_data();
    void filterFoldsTurkishCase();
    void sortsOnValues_data();
    void sortsOnValues();
    void rowNumbersFollowTheGrid();
    void buttonsReportTableRow();
    void disabledButtonsDoNothing();
    void spaceAndCtrlATick();
    void pinnedButtonsStayInView_data();
    void pinnedButtonsStayInView();
    void rowsActivateAndOfferTheirButtons();
    void fixedFilterShowsOneKind();
    void mutedRowsLookDifferent();
    void layoutRoundTripThroughHeaderClick();
    void layoutMissingAndDamagedFiles();
    void layoutSaveFailureIsShown();

private:
    MemTable m_table;
};

void TestDataGrid::modelContract()
{
    fill(m_table);
    DataGrid grid;
    grid.setup(&m_table, columns());
    // Both the source model and the proxy are watched by a model tester. It fails the test on any
    // signal or index that breaks the model rules while the calls below change sort, filter, data,
    // rows and the whole table.
    QAbstractItemModelTester sourceTester(grid.model(),
                                          QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester proxyTester(grid.proxy(),
                                         QAbstractItemModelTester::FailureReportingMode::QtTest);

    grid.sortByColumn(u"TOPLAMCOL"_s, Qt::DescendingOrder);
    grid.setColumnFilter(u"ADCOL"_s, u"i"_s);
    // setFieldValue takes either a single table row or the list of shown rows.
    grid.setFieldValue(0, u"SECIM"_s, u"True"_s);
    grid.setFieldValue(grid.shownRows(), u"SECIM"_s, u"False"_s);
    // Proxy column 1 is the check column; setting it through CheckStateRole must succeed.
    QVERIFY(grid.proxy()->setData(grid.proxy()->index(0, 1), Qt::Checked, Qt::CheckStateRole));
    grid.removeRow(1);
    fill(m_table);
    grid.reload();
    grid.clearFilters();
    // Clearing the table and reloading must leave a valid empty model.
    m_table.clear();
    grid.reload();
    QCOMPARE(grid.shownRowCount(), 0);
}

void TestDataGrid::displayForms_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("text");
    QTest::newRow("date") << 0 << u"TARIHCOL"_s << u"01.02.2024"_s;
    QTest::newRow("currency thousands") << 2 << u"TOPLAMCOL"_s << u"1.234,50"_s;
    QTest::newRow("currency negative") << 3 << u"TOPLAMCOL"_s << u"-50,25"_s;
    QTest::newRow("text") << 1 << u"ADCOL"_s << u"Çiçek A.Ş."_s;
    // The cells of the button column carry no display text.
    QTest::newRow("button column has no text") << 0 << u"SILCOL"_s << QString();
}

void TestDataGrid::displayForms()
{
    QFETCH(int, row);
    QFETCH(QString, column);
    QFETCH(QString, text);
    fill(m_table);
    DataGrid grid;
    grid.setup(&m_table, columns());
    // Row and column are given on the source model, so the row is a table row. columnIndex maps
    // the column name to its model column.
    const QModelIndex index = grid.model()->index(row, grid.model()->columnIndex(column));
    QCOMPARE(index.data(Qt::DisplayRole).toString(), text);
}

void TestDataGrid::amountFormat_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << u"0,00"_s;
    // -0.004 rounds to zero and must print without a minus sign.
    QTest::newRow("negative zero after rounding") << -0.004 << u"0,00"_s;
    QTest::newRow("half cent rounds up") << 0.005 << u"0,01"_s;
    QTest::newRow("millions") << 1234567.891 << u"1.234.567,89"_s;
    QTest::newRow("negative") << -1000.0 << u"-1.000,00"_s;
}

void TestDataGrid::amountFormat()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(formatAmount(value), text);
    bool ok = false;
    // The parsed text must equal the value rounded to cents. Adding 0.0 turns a negative zero into
    // plain zero: -0.004 * 100 = -0.4, std::round gives -0.0, /100 stays -0.0, and + 0.0 gives
    // 0.0, matching the unsigned "0,00".
    QCOMPARE(parseAmount(text, &ok), std::round(value * 100) / 100 + 0.0);
    QVERIFY(ok);
}

void TestDataGrid::checkColumnStoresTrueFalse()
{
    fill(m_table);
    DataGrid grid;
    grid.setup(&m_table, columns());
    grid.resize(900, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    const int col = grid.model()->columnIndex(u"SECIMCOL"_s);
    // An empty mark shows unticked.
    QCOMPARE(grid.proxy()->index(0, col).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // A click on the box ticks it and stores "True"; a second click stores "False".
    QTableView *view = grid.view();
    // The click must land on the check indicator itself. So the indicator's rectangle is asked
    // from the style, with the flags a checkable item uses, inside the cell of shown row 2, which
    // is table row 2 while unsorted.
    const QRect cell = view->visualRect(grid.proxy()->index(2, col));
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.rect = cell;
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box.center());
    QCOMPARE(m_table.text(2, u"SECIM"_s), u"True"_s);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box.center());
    QCOMPARE(m_table.text(2, u"SECIM"_s), u"False"_s);
    // Row 0 was never clicked, so its mark stays empty rather than "False".
    QCOMPARE(m_table.text(0, u"SECIM"_s), QString());
}

void TestDataGrid::footerSumsFollowFilterAndChanges()
{
    fill(m_table);
    DataGrid grid;
    grid.setup(&m_table, columns());
    // footerText accepts the field name TOPLAM as well as a column name. The sum 1293.255 shows as
    // 1.293,26.
    QCOMPARE(grid.footerText(u"TOPLAM"_s), u"1.293,26"_s); // 9 + 100 + 1234.5 - 50.25 + 0.005
    // 1.8 + 20 + 246.9 - 10.05 + 0 = 258.65.
    QCOMPARE(grid.footerText(u"KDVCOL"_s), u"258,65"_s);   // a hidden column still sums
    QCOMPARE(grid.footerText(u"ADCOL"_s), QString());      // no sum declared

    // "b-" keeps B-1 and B-2, so only -50.25 and 0.005 are summed.
    grid.setColumnFilter(u"BELGENOCOL"_s, u"b-"_s);
    QCOMPARE(grid.footerText(u"TOPLAMCOL"_s), u"-50,25"_s);
    grid.clearFilters();

    // Removing table row 2 (1234.5) leaves 9 + 100 - 50.25 + 0.005 = 58.755, shown as 58,76.
    grid.removeRow(2);
    QCOMPARE(grid.footerText(u"TOPLAMCOL"_s), u"58,76"_s);

    m_table.clear();
    grid.reload();
    // An empty table sums to 0,00, not to an empty text.
    QCOMPARE(grid.footerText(u"TOPLAMCOL"_s), u"0,00"_s);

    // The label on screen catches up after the queued recount.
    fill(m_table);
    grid.reload();
    // Each sum label is named after its column plus "_sum".
    auto *label = grid.findChild<QLabel *>(u"TOPLAMCOL_sum"_s);
    QVERIFY(label);
    QTRY_COMPARE(label->text(), u"1.293,26"_s);
}

void TestDataGrid::filterFoldsTurkishCase_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("numbers");
    QTest::newRow("dotless capital I finds dotless ı") << u"I"_s << QStringList{u"A-9"_s, u"A-2"_s};
    QTest::newRow("dotted capital İ finds i") << u"İNCİ"_s << QStringList{u"B-1"_s};
    QTest::newRow("ç") << u"ÇİÇ"_s << QStringList{u"A-10"_s};
    // Blanks are trimmed for matching, yet columnFilter gives back the text as typed unless it is
    // blank.
    QTest::newRow("blanks around are ignored") << u"  deniz "_s << QStringList{u"B-2"_s};
    QTest::newRow("nothing matches") << u"xyz"_s << QStringList{};
    QTest::newRow("empty filter shows all")
        << QString() << QStringList{u"A-9"_s, u"A-10"_s, u"A-2"_s, u"B-1"_s, u"B-2"_s};
}

void TestDataGrid::filterFoldsTurkishCase()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, numbers);
    fill(m_table);
    DataGrid grid;
    grid.setup(&m_table, columns());
    // Typing into the filter line applies at once.
    auto *edit = grid.findChild<QLineEdit *>(u"ADCOL_filter"_s);
    QVERIFY(edit);
    edit->setText(filter);
    QCOMPARE(shownNumbers(grid), numbers);
    // A blank filter reads back as an empty string; any other filter reads back untrimmed.
    QCOMPARE(grid.columnFilter(u"ADCOL"_s), filter.trimmed().isEmpty() ? QString() : filter);
}

void TestDataGrid::sortsOnValues_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("numbers");
    // By value, ascending: -50.25, 0.005, 9, 100, 1234.5.
    QTest::newRow("amounts by value, not text")
        << u"TOPLAMCOL"_s << int(Qt::AscendingOrder)
        << QStringList{u"B-1"_s, u"B-2"_s, u"A-9"_s, u"A-10"_s, u"A-2"_s};
    // By date, 2023-01-15 (A-10) comes first, whereas the text 01.02.2024 of A-9 would sort first.
    QTest::newRow("dates by date, not dd.MM.yyyy text")
        << u"TARIHCOL"_s << int(Qt::AscendingOrder)
        << QStringList{u"A-10"_s, u"A-2"_s, u"A-9"_s, u"B-1"_s, u"B-2"_s};
    // Turkish alphabet order puts Ç, D, ı/I, İ: Çiçek, Deniz, ılgaz, Işık (l before ş), İnci.
    QTest::newRow("names in Turkish order") << u"ADCOL"_s << int(Qt::AscendingOrder)
                                            << QStringList{u"A-10"_s, u"B-2"_s, u"A-2"_s, u"A-9"_s, u"B-1"_s};
    // Descending with the numbers compared as numbers gives A-10 above A-9 above A-2; as text, A-9
    // would lead.
    QTest::newRow("numbers inside text") << u"BELGENOCOL"_s << int(Qt::DescendingOrder)
                                         << QStringList{u"B-2"_s, u"B-1"_s, u"A-10"_s, u"A-9"_s, u"A-2"_s};
}

void TestDataGrid::sortsOnValues()
{
    QFETCH(QString, column);
    QFETCH(int, order);
    QFETCH(QStringList, numbers);
    fill(m_table);
    DataGrid grid;
    grid.setup(&m_table, columns());
    grid.sortByColumn(column, Qt::SortOrder(order));
    QCOMPARE(shownNumbers(grid), numbers);
    // An empty column name clears the sort and restores table order.
    grid.sortByColumn(QString(), Qt::AscendingOrder);
    QCOMPARE(shownNumbers(grid), (QStringList{u"A-9"_s, u"A-10"_s, u"A-2"_s, u"B-1"_s, u"B-2"_s}));
}

void TestDataGrid::rowNumbersFollowTheGrid()
{
    fill(m_table);
    DataGrid grid;
    grid.setup(&m_table, columns());
    grid.sortByColumn(u"TOPLAMCOL"_s, Qt::DescendingOrder);
    grid.setColumnFilter(u"BELGENOCOL"_s, u"A"_s);
    // After the descending amount sort and the "A" filter, the shown rows are A-2, A-10 and A-9.
    // Row numbers count shown rows from 1, whatever their table rows.
    QStringList numbers;
    for (int r = 0; r < grid.shownRowCount(); ++r)
        numbers << grid.displayText(r, u"SIRANO"_s);
    QCOMPARE(numbers, (QStringList{u"1"_s, u"2"_s, u"3"_s}));
    // The row-number column neither sorts nor filters.
    grid.sortByColumn(u"SIRANO"_s, Qt::AscendingOrder);
    // Asking to sort by the row-number column is ignored, so the earlier sort stays.
    QCOMPARE(grid.sortColumn(), u"TOPLAMCOL"_s);
    QVERIFY(!grid.findChild<QLineEdit *>(u"SIRANO_filter"_s));
}

void TestDataGrid::buttonsReportTableRow()
{
    fill(m_table);
    DataGrid grid;
    grid.setup(&m_table, columns());
    grid.resize(1000, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    grid.sortByColumn(u"TOPLAMCOL"_s, Qt::DescendingOrder); // shown row 0 is table row 2
    QSignalSpy spy(&grid, &DataGrid::buttonClicked);
    // buttonRect takes a shown row, a column name and a button index, and gives a rectangle in
    // viewport coordinates.
    const QRect button = grid.buttonRect(0, u"SILCOL"_s, 0);
    QVERIFY(button.isValid());
    QTest::mouseClick(grid.view()->viewport(), Qt::LeftButton, {}, button.center());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), u"SILCOL"_s);
    // The signal carries the column name, the table row and the button index. After the descending
    // sort, shown row 0 is A-2, which is table row 2.
    QCOMPARE(spy.at(0).at(1).toInt(), 2);
    QCOMPARE(spy.at(0).at(2).toInt(), 0);
    // A press outside the button, or released elsewhere, does nothing.
    const QRect amount =
        grid.view()->visualRect(grid.proxy()->index(0, grid.model()->columnIndex(u"TOPLAMCOL"_s)));
    QTest::mouseClick(grid.view()->viewport(), Qt::LeftButton, {}, amount.center());
    QCOMPARE(spy.count(), 1);
    // The keyboard presses the default button of the current cell.
    grid.view()->setFocus();
    // Shown row 4 holds the smallest amount, B-1, which is table row 3.
    grid.view()->setCurrentIndex(grid.proxy()->index(4, grid.model()->columnIndex(u"SILCOL"_s)));
    QTest::keyClick(grid.view(), Qt::Key_Return);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(1).toInt(), 3); // the smallest amount, table row 3
}

// A button the rule turns off answers neither mouse, keyboard nor the row menu.
void TestDataGrid::disabledButtonsDoNothing()
{
    fill(m_table);
    DataGrid grid;
    grid.setup(&m_table, columns());
    // The rule receives the table and a table row, so it reads BELGENO of the underlying row. Here
    // button 0 is turned off on B rows.
    grid.setButtonEnabled([](const MemTable &t, int row, const QString &column, int button) {
        return !(column == u"SILCOL"_s && button == 0 && t.text(row, u"BELGENO"_s).startsWith(u'B'));
    });
    grid.resize(1000, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QSignalSpy spy(&grid, &DataGrid::buttonClicked);
    for (int shown = 0; shown < grid.shownRowCount(); ++shown) {
        const bool off = grid.displayText(shown, u"BELGENOCOL"_s).startsWith(u'B');
        // isButtonEnabled takes a table row, so the shown row is mapped through tableRow first.
        QCOMPARE(grid.isButtonEnabled(grid.tableRow(shown), u"SILCOL"_s, 0), !off);
        const int before = int(spy.count());
        QTest::mouseClick(grid.view()->viewport(), Qt::LeftButton, {},
                          grid.buttonRect(shown, u"SILCOL"_s, 0).center());
        grid.view()->setFocus();
        grid.view()->setCurrentIndex(grid.proxy()->index(shown, grid.model()->columnIndex(u"SILCOL"_s)));
        QTest::keyClick(grid.view(), Qt::Key_Return);
        // An enabled button gets one signal from the click and one from Return, hence 2; a
        // disabled button gets none.
        QCOMPARE(int(spy.count()) - before, off ? 0 : 2);
    }
    // The row menu shows it greyed out.
    const int bRow = grid.shownRows().indexOf(m_table.find(u"BELGENO"_s, u"B-1"_s));
    const QRect cell =
        grid.view()->visualRect(grid.proxy()->index(bRow, grid.model()->columnIndex(u"ADCOL"_s)));
    // Queued before the event is sent, so it runs once the menu is up. It checks that the single
    // action is disabled, then closes the menu so the test can go on.
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 1);
        QVERIFY(!menu->actions().first()->isEnabled());
        menu->close();
    });
    // The context event is sent straight to the viewport, at the name cell of the B-1 row.
    QContextMenuEvent event(QContextMenuEvent::Mouse, cell.center(),
                            grid.view()->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(grid.view()->viewport(), &event);
}

// Space ticks the current row from any cell; Ctrl+A ticks every shown row, and only those.
void TestDataGrid::spaceAndCtrlATick()
{
    fill(m_table);
    DataGrid grid;
    grid.setup(&m_table, columns());
    grid.resize(1000, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QTableView *view = grid.view();
    view->setFocus();
    // The current cell moves through a name cell, an amount cell and the check cell in turn. Space
    // flips the mark of shown row 1 each time, so after three presses table row 1 (A-10) ends up
    // ticked.
    for (const QString &column : {u"ADCOL"_s, u"TOPLAMCOL"_s, u"SECIMCOL"_s}) {
        view->setCurrentIndex(grid.proxy()->index(1, grid.model()->columnIndex(column)));
        const int row = grid.tableRow(1);
        const bool before = m_table.text(row, u"SECIM"_s) == u"True"_s;
        QTest::keyClick(view, Qt::Key_Space);
        QCOMPARE(m_table.text(row, u"SECIM"_s) == u"True"_s, !before);
    }
    // "a-" leaves A-9, A-10 and A-2 shown. Ctrl+A must tick all of them and no B row, and A-10,
    // already ticked by Space, must stay ticked.
    grid.setColumnFilter(u"BELGENOCOL"_s, u"a-"_s);
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    for (int r = 0; r < m_table.rowCount(); ++r)
        QCOMPARE(m_table.text(r, u"SECIM"_s) == u"True"_s, m_table.text(r, u"BELGENO"_s).startsWith(u'A'));
}

void TestDataGrid::pinnedButtonsStayInView_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("pinned"); // the copy stands at the edge
    // At 420 px the columns scroll, so a pinned copy of the button column appears. At 1400 px
    // everything fits and no copy is made.
    QTest::newRow("columns scroll") << 420 << true;
    QTest::newRow("all columns fit") << 1400 << false;
}

void TestDataGrid::pinnedButtonsStayInView()
{
    QFETCH(int, width);
    QFETCH(bool, pinned);
    fill(m_table);
    QList<GridColumn> cols = columns();
    // The last column becomes a 150 px column of two buttons, pinned to the right.
    cols.last() = GridColumn::buttons(u"SILCOL"_s, {u"GÖRÜNTÜLE"_s, u"SİL"_s}).withWidth(150).pinnedRight();
    DataGrid grid;
    grid.setup(&m_table, cols);
    // A wide name column makes the columns overflow the narrow grid.
    grid.setColumnWidth(u"ADCOL"_s, 300);
    grid.resize(width, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    // QTRY is used because the copy appears only after layout.
    QTRY_COMPARE(grid.pinnedView() != nullptr, pinned);
    QSignalSpy spy(&grid, &DataGrid::buttonClicked);
    // Where the user sees the buttons, without scrolling sideways.
    QCOMPARE(grid.view()->horizontalScrollBar()->value(), 0);
    // buttonTarget returns the widget showing the button, either the pinned copy or the main
    // viewport, and the button's rectangle in it. Button 1 is SİL.
    const auto [target, rect] = grid.buttonTarget(1, u"SILCOL"_s, 1);
    QVERIFY(target && rect.isValid());
    QVERIFY(target->rect().contains(rect));
    QCOMPARE(target == grid.view()->viewport(), !pinned);
    if (pinned) {
        // At the right edge of the grid, beside the columns that scroll and never over them: the cells
        // end where the buttons begin, whatever the scroll.
        const QRect edge(grid.pinnedView()->mapTo(&grid, QPoint(0, 0)), grid.pinnedView()->size());
        const QRect viewport(grid.view()->viewport()->mapTo(&grid, QPoint(0, 0)),
                             grid.view()->viewport()->size());
        QCOMPARE(edge.left(), viewport.right() + 1);
        QVERIFY(grid.rect().contains(edge));
        QCOMPARE(grid.pinnedView()->columnWidth(grid.model()->columnIndex(u"SILCOL"_s)),
                 grid.columnWidth(u"SILCOL"_s));
        // The copy starts at the main header's top, so its own header lines up with it.
        QCOMPARE(edge.top(), grid.view()->horizontalHeader()->mapTo(&grid, QPoint(0, 0)).y());
        // Scrolled to the end, the last column before the buttons is whole in view and the buttons' own
        // column is not shown a second time.
        QScrollBar *bar = grid.view()->horizontalScrollBar();
        bar->setValue(bar->maximum());
        QTest::qWait(0);
        const QHeaderView *header = grid.view()->horizontalHeader();
        int beforeButtons = -1;
        // Walks visual positions from the one before last down to 0 and keeps the first shown
        // column found. The button column stands last, and hidden KDVCOL is stepped over, so
        // TOPLAMCOL is found.
        for (int v = header->count() - 2; v >= 0 && beforeButtons < 0; --v)
            if (!header->isSectionHidden(header->logicalIndex(v)))
                beforeButtons = header->logicalIndex(v);
        // When scrolled to the end, that column's right end must meet the viewport's right edge
        // exactly.
        QCOMPARE(header->sectionViewportPosition(beforeButtons) + header->sectionSize(beforeButtons),
                 grid.view()->viewport()->width());
        const QRect own =
            grid.view()->visualRect(grid.proxy()->index(1, grid.model()->columnIndex(u"SILCOL"_s)));
        // The original button column lies past the viewport, so it is not shown twice.
        QVERIFY(own.left() >= grid.view()->viewport()->width());
        bar->setValue(0);
        // It follows the rows when they scroll, and stays last when the user moves columns.
        grid.view()->horizontalHeader()->moveSection(grid.columnPosition(u"SILCOL"_s), 2);
        QCOMPARE(grid.columnPosition(u"SILCOL"_s), grid.model()->columnCount() - 1);
    }
    QTest::mouseClick(target, Qt::LeftButton, {}, rect.center());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), u"SILCOL"_s);
    // Table row 1, because the grid is unsorted here; button index 1 is SİL.
    QCOMPARE(spy.at(0).at(1).toInt(), 1);
    QCOMPARE(spy.at(0).at(2).toInt(), 1);
    // Hidden from the column menu, the copy goes too.
    grid.setColumnVisible(u"SILCOL"_s, false);
    QVERIFY(!grid.pinnedView());
}

void TestDataGrid::rowsActivateAndOfferTheirButtons()
{
    fill(m_table);
    DataGrid grid;
    grid.setup(&m_table, columns());
    grid.resize(1000, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    grid.sortByColumn(u"TOPLAMCOL"_s, Qt::DescendingOrder); // shown row 0 is table row 2
    QSignalSpy activated(&grid, &DataGrid::rowActivated);
    QSignalSpy buttons(&grid, &DataGrid::buttonClicked);
    const auto cell = [&grid](int shownRow, const QString &column) {
        return grid.view()
            ->visualRect(grid.proxy()->index(shownRow, grid.model()->columnIndex(column)))
            .center();
    };
    // A double click on a data cell activates its row; on a check box or a button it does not.
    doubleClick(grid.view()->viewport(), cell(0, u"ADCOL"_s));
    QCOMPARE(activated.count(), 1);
    QCOMPARE(activated.at(0).at(0).toInt(), 2);
    // A double click on the check cell of shown row 1 must not activate the row.
    doubleClick(grid.view()->viewport(), cell(1, u"SECIMCOL"_s));
    QCOMPARE(activated.count(), 1);
    // Enter on a data cell activates; on the button column it presses the default button.
    grid.view()->setFocus();
    // Enter on a data cell of shown row 4 (B-1, table row 3) activates the row without pressing
    // any button.
    grid.view()->setCurrentIndex(grid.proxy()->index(4, grid.model()->columnIndex(u"BELGENOCOL"_s)));
    QTest::keyClick(grid.view(), Qt::Key_Return);
    QCOMPARE(activated.count(), 2);
    QCOMPARE(activated.at(1).at(0).toInt(), 3);
    QCOMPARE(buttons.count(), 0);
    // A right click on a row offers its buttons and presses the one chosen, for that row.
    QTimer::singleShot(0, this, [] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), u"SİL"_s);
        QCOMPARE(menu->defaultAction(), menu->actions().first());
        menu->actions().first()->trigger();
        menu->close();
    });
    const QPoint at = cell(1, u"ADCOL"_s);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid.view()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid.view()->viewport(), &event);
    // QTRY is used because the triggered action may reach the grid only after the menu closes.
    QTRY_COMPARE(buttons.count(), 1);
    QCOMPARE(buttons.at(0).at(1).toInt(), grid.tableRow(1));
    // The right click also selects the row it was made on.
    QCOMPARE(grid.view()->selectionModel()->selectedRows().value(0).row(), 1);
}

// A nine-digit total in a narrow column: the label shows the model's sum, and every glyph of it.
void TestDataGrid::footerFiguresReadWholeAtAnyWidth()
{
    m_table.clear();
    // 20976705.52 + 17497655.45 + 900000000 = 938474360.97, shown as 938.474.360,97: fourteen
    // glyphs for a column set to 40 px.
    addRow(m_table, QDate(2024, 1, 2), u"A-1"_s, u"Ak"_s, 20976705.52, 0.0);
    addRow(m_table, QDate(2024, 1, 3), u"A-2"_s, u"Bk"_s, 17497655.45, 0.0);
    addRow(m_table, QDate(2024, 1, 4), u"A-3"_s, u"Ck"_s, 900000000.0, 0.0);
    DataGrid grid;
    grid.setup(&m_table, columns());
    grid.setColumnWidth(u"TOPLAMCOL"_s, 40);
    grid.resize(900, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    auto *label = grid.findChild<QLabel *>(u"TOPLAMCOL_sum"_s);
    QVERIFY(label);
    // QTRY is used because the label follows the queued recount.
    QTRY_COMPARE(label->text(), grid.footerText(u"TOPLAMCOL"_s));
    QCOMPARE(grid.footerText(u"TOPLAMCOL"_s), formatAmount(20976705.52 + 17497655.45 + 900000000.0));
    QCOMPARE(label->text(), u"938.474.360,97"_s);
    // The text reads whole when its horizontal advance in the label's font fits the label's
    // contents rectangle.
    const auto whole = [label] {
        return label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width();
    };
    QVERIFY2(whole(), qPrintable(u"%1 px for %2"_s.arg(label->contentsRect().width()).arg(label->text())));
    // The column itself grew to its figure.
    QVERIFY(grid.view()->horizontalHeader()->sectionSize(grid.model()->columnIndex(u"TOPLAMCOL"_s)) >
            label->fontMetrics().horizontalAdvance(label->text()));
    // Narrowed by hand afterwards, the figure still reads whole.
    grid.view()->horizontalHeader()->resizeSection(grid.model()->columnIndex(u"TOPLAMCOL"_s), 30);
    QVERIFY(whole());
    QVERIFY(label->isVisible());

    // Scrolled sideways step by step, the sum is never cut at either edge of the grid: it stays whole
    // (moved in while its column is half in view) or is not shown.
    grid.setColumnVisible(u"KDVCOL"_s, true);
    grid.setColumnWidth(u"TOPLAMCOL"_s, 170);
    grid.setColumnWidth(u"ADCOL"_s, 420);
    grid.resize(460, 300);
    QApplication::processEvents();
    const QHeaderView *header = grid.view()->horizontalHeader();
    const int column = grid.model()->columnIndex(u"TOPLAMCOL"_s);
    QScrollBar *bar = grid.view()->horizontalScrollBar();
    QVERIFY(bar->maximum() > 0);
    int halfInView = 0;
    // Scrolls through the whole range in 5 px steps. At each step, every visible sum label must
    // lie inside its parent and fit its text.
    for (int value = 0; value <= bar->maximum(); value += 5) {
        bar->setValue(value);
        const int left = header->sectionViewportPosition(column);
        const int right = left + header->sectionSize(column);
        const int width = grid.view()->viewport()->width();
        for (auto *sum : grid.findChildren<QLabel *>()) {
            if (!sum->objectName().endsWith(u"_sum"_s) || !sum->isVisible())
                continue;
            QVERIFY2(sum->parentWidget()->rect().contains(sum->geometry()),
                     qPrintable(u"%1 at %2: %3 px from %4"_s.arg(sum->objectName())
                                    .arg(value)
                                    .arg(sum->geometry().left())
                                    .arg(sum->parentWidget()->width())));
            QVERIFY(sum->fontMetrics().horizontalAdvance(sum->text()) <= sum->contentsRect().width());
        }
        // Counts the steps where TOPLAMCOL is cut by the left or right viewport edge while its
        // label is still shown. At least one is required, so the label is not simply hidden
        // whenever its column is partly out of view.
        if ((left < 0 && right > 0) || (left < width && right > width))
            halfInView += label->isVisible() ? 1 : 0;
    }
    QVERIFY(halfInView > 0);
}

// Cancelled documents are left out, returns subtract; the tooltip says so.
void TestDataGrid::footerSumsFollowTheRowRule()
{
    fill(m_table); // 9, 100, 1234.5, -50.25, 0.005
    DataGrid grid;
    grid.setup(&m_table, columns());
    // A-10 is "cancelled", the B rows are "returns".
    grid.setSumRule(
        [](const MemTable &t, int row) {
            const QString no = t.text(row, u"BELGENO"_s);
            return no == u"A-10"_s ? 0 : no.startsWith(u'B') ? -1 : 1;
        },
        u"kural"_s);
    // A-10's 100 is left out: 9 + 1234.5 - (-50.25) - 0.005 = 1293.745.
    QCOMPARE(grid.footerSum(u"TOPLAMCOL"_s), 9.0 + 1234.5 + 50.25 - 0.005);
    // For KDV: 1.8 + 246.9 - (-10.05) - 0.0.
    QCOMPARE(grid.footerText(u"KDVCOL"_s), formatAmount(1.8 + 246.9 + 10.05));
    auto *label = grid.findChild<QLabel *>(u"TOPLAMCOL_sum"_s);
    QVERIFY(label);
    QTRY_COMPARE(label->text(), grid.footerText(u"TOPLAMCOL"_s));
    QCOMPARE(label->toolTip(), u"kural"_s);
    // The rule holds under a filter too.
    grid.setColumnFilter(u"BELGENOCOL"_s, u"a-1"_s);
    QCOMPARE(grid.footerSum(u"TOPLAMCOL"_s), 0.0);
}

void TestDataGrid::totalSignOfDocuments_data()
{
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("sign");
    // totalSign gives 0 for any cancelled document. Otherwise it gives -1 when the type text holds
    // a return in any of the spellings here (IADE, İade, iade), and 1 for any other text, empty
    // included.
    QTest::newRow("sale") << false << u"SATIS"_s << 1;
    QTest::newRow("withholding") << false << u"TEVKIFAT"_s << 1;
    QTest::newRow("return") << false << u"IADE"_s << -1;
    QTest::newRow("withholding return") << false << u"TEVKIFATIADE"_s << -1;
    QTest::newRow("back office text") << false << u"Satış İade"_s << -1;
    QTest::newRow("lower case") << false << u"iade"_s << -1;
    QTest::newRow("cancelled return") << true << u"IADE"_s << 0;
    QTest::newRow("cancelled sale") << true << u"SATIS"_s << 0;
    QTest::newRow("empty") << false << QString() << 1;
}

void TestDataGrid::totalSignOfDocuments()
{
    QFETCH(bool, cancelled);
    QFETCH(QString, type);
    QFETCH(int, sign);
    QCOMPARE(totalSign(cancelled, type), sign);
    // isCancelledState also matches the word inside longer text and in mixed case, as in "İptal
    // Edilmiş Fatura".
    QVERIFY(isCancelledState(u"IPTAL"_s));
    QVERIFY(isCancelledState(u"İptal Edilmiş Fatura"_s));
    QVERIFY(!isCancelledState(u"Onaylandı"_s));
}

void TestDataGrid::fixedFilterShowsOneKind()
{
    fill(m_table);
    DataGrid grid;
    grid.setup(&m_table, columns());
    // A fixed filter names a field, not a column, and keeps the rows whose value equals A-10. The
    // footer sum follows it: 100.
    grid.setFixedFilter(u"BELGENO"_s, u"A-10"_s);
    QCOMPARE(shownNumbers(grid), QStringList{u"A-10"_s});
    QCOMPARE(grid.footerSum(u"TOPLAMCOL"_s), 100.0);
    // Beside the user's own filters, and never among them.
    grid.setFixedFilter(u"BELGENO"_s, QString());
    grid.setColumnFilter(u"ADCOL"_s, u"i"_s);
    const QStringList byName = shownNumbers(grid);
    grid.setFixedFilter(u"BELGENO"_s, u"B-1"_s);
    // The fixed filter combines with the name filter, so B-1 shows only if the name filter also
    // kept it.
    QCOMPARE(shownNumbers(grid), byName.contains(u"B-1"_s) ? QStringList{u"B-1"_s} : QStringList());
    // The fixed filter never appears as a user filter of the BELGENO column.
    QVERIFY(grid.columnFilter(u"BELGENOCOL"_s).isEmpty());
    grid.clearFilters();
    // clearFilters removes the user filters but leaves the fixed one in place.
    QCOMPARE(shownNumbers(grid), QStringList{u"B-1"_s});
    grid.setFixedFilter(u"BELGENO"_s, QString());
    // An empty value removes the fixed filter and brings all five rows back.
    QCOMPARE(grid.shownRowCount(), 5);
}

void TestDataGrid::mutedRowsLookDifferent()
{
    fill(m_table);
    DataGrid grid;
    grid.setup(&m_table, columns());
    // The rule receives table rows. Muted rows get a struck-out font and a foreground colour;
    // other rows get neither.
    grid.setMutedRows([](const MemTable &t, int row) { return t.text(row, u"BELGENO"_s).startsWith(u'B'); });
    for (int r = 0; r < grid.shownRowCount(); ++r) {
        const bool muted = grid.displayText(r, u"BELGENOCOL"_s).startsWith(u'B');
        const QModelIndex name = grid.proxy()->index(r, grid.model()->columnIndex(u"ADCOL"_s));
        QCOMPARE(name.data(Qt::FontRole).value<QFont>().strikeOut(), muted);
        QCOMPARE(name.data(Qt::ForegroundRole).isValid(), muted);
    }
}

void TestDataGrid::layoutRoundTripThroughHeaderClick()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"e_gidecekfaturalar.INI"_s);
    fill(m_table);
    {
        DataGrid grid;
        grid.setup(&m_table, columns());
        grid.setLayoutFile(file);
        grid.resize(1000, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.setColumnWidth(u"ADCOL"_s, 217);
        grid.moveColumn(u"TOPLAMCOL"_s, 2);
        grid.setColumnVisible(u"KDVCOL"_s, true);
        grid.setColumnVisible(u"TARIHCOL"_s, false);
        grid.setColumnFilter(u"ADCOL"_s, u" İnci"_s);
        grid.sortByColumn(u"BELGENOCOL"_s, Qt::DescendingOrder);
        QSignalSpy saved(&grid, &DataGrid::layoutSaved);
        QHeaderView *header = grid.view()->horizontalHeader();
        // Section 0 is the row-number column. The click must save the layout once, and the
        // BELGENOCOL sort must still be the one restored below.
        const int x = header->sectionViewportPosition(0) + header->sectionSize(0) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, 10));
        QCOMPARE(saved.count(), 1);
        QVERIFY(QFile::exists(file));
    }
    DataGrid grid;
    grid.setup(&m_table, columns());
    grid.setLayoutFile(file);
    QVERIFY(grid.restoreLayout().ok());
    QCOMPARE(grid.columnWidth(u"ADCOL"_s), 217);
    QCOMPARE(grid.columnPosition(u"TOPLAMCOL"_s), 2);
    QCOMPARE(grid.columnPosition(u"SIRANO"_s), 0);
    QVERIFY(grid.isColumnVisible(u"KDVCOL"_s));
    QVERIFY(!grid.isColumnVisible(u"TARIHCOL"_s));
    // The leading blank of the filter is saved and restored as typed.
    QCOMPARE(grid.columnFilter(u"ADCOL"_s), u" İnci"_s);
    QCOMPARE(grid.findChild<QLineEdit *>(u"ADCOL_filter"_s)->text(), u" İnci"_s);
    QCOMPARE(grid.sortColumn(), u"BELGENOCOL"_s);
    QCOMPARE(grid.sortOrder(), Qt::DescendingOrder);
    // The " İnci" filter leaves only B-1, so the KDV footer is its -10.05.
    QCOMPARE(shownNumbers(grid), QStringList{u"B-1"_s});
    QCOMPARE(grid.footerText(u"KDVCOL"_s), u"-10,05"_s);
}

void TestDataGrid::layoutMissingAndDamagedFiles()
{
    QTemporaryDir dir;
    fill(m_table);
    DataGrid grid;
    grid.setup(&m_table, columns());
    grid.setColumnWidth(u"ADCOL"_s, 150);
    grid.setLayoutFile(dir.filePath(u"yok.INI"_s));
    // A missing file is not an error and changes nothing.
    QVERIFY(grid.restoreLayout().ok());
    QCOMPARE(grid.columnWidth(u"ADCOL"_s), 150);

    const QString damaged = dir.filePath(u"bozuk.INI"_s);
    QFile f(damaged);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The line with no key and no value is what makes this file damaged.
    f.write("[column ADCOL]\nwidth = 40\nthis line is broken\n");
    f.close();
    grid.setLayoutFile(damaged);
    const Status restored = grid.restoreLayout();
    QVERIFY(!restored.ok());
    QVERIFY(restored.error().message.contains(u"bozuk.INI"_s));
    // Nothing from a damaged file is applied: the width stays 150, not 40.
    QCOMPARE(grid.columnWidth(u"ADCOL"_s), 150);

    // A file from a grid with other columns: known columns are taken, the rest keep their state.
    const QString other = dir.filePath(u"eski.INI"_s);
    QFile o(other);
    QVERIFY(o.open(QIODevice::WriteOnly));
    // The unknown column GONE and the sort on it are ignored. "abc" is not a width, so the width
    // stays, while visible = false is taken.
    o.write("[grid]\nsort_column = GONE\n[column GONE]\nposition = 0\n[column ADCOL]\nwidth = abc\nvisible = "
            "false\n");
    o.close();
    grid.setLayoutFile(other);
    QVERIFY(grid.restoreLayout().ok());
    QCOMPARE(grid.columnWidth(u"ADCOL"_s), 150);
    QVERIFY(!grid.isColumnVisible(u"ADCOL"_s));
    QCOMPARE(grid.sortColumn(), QString());
}

void TestDataGrid::layoutSaveFailureIsShown()
{
    QTemporaryDir dir;
    // A plain file named dosya is made, so the layout path through dosya/alt cannot be created.
    QFile blocker(dir.filePath(u"dosya"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    fill(m_table);
    DataGrid grid;
    grid.setup(&m_table, columns());
    grid.setLayoutFile(dir.filePath(u"dosya/alt/e_gidecekfaturalar.INI"_s)); // a file where a folder must be
    grid.resize(800, 200);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    Dialogs::Hook hook;
    QHeaderView *header = grid.view()->horizontalHeader();
    // A click on the first header section triggers the save. The save fails and must raise exactly
    // one critical message.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionSize(0) / 2, 10));
    QCOMPARE(hook.shown.size(), 1);
    QVERIFY(hook.last().text.startsWith(u"Liste görünümü kaydedilemedi"_s));
    QCOMPARE(hook.last().icon, MessageIcon::Critical);
}

QTEST_MAIN(TestDataGrid)
#include "tst_datagrid.moc"
