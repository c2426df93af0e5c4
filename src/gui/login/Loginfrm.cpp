/*
 * Runs the frameless login dialog. Its first page holds the brand panel and the user and password
 * form; a second page, built on the first version check, lists a newer version's changes and
 * offers to update, close or be reminded later. login() trims the fields, checks connectivity and
 * runs the version check when updates are enabled and not postponed. It then connects, queries the
 * user and, when entry is granted and the firm parameters have a row, copies the matched user row
 * into DataModule1::sqlkullanici and closes with Ok. An event filter on the children routes Enter
 * and Esc, drags the window by its logo and starts the help download on a double click. Each long
 * action is guarded by m_busy through Busy and re-checks a QPointer after every await, since the
 * window may be gone by then.
 */
#include "Loginfrm.h"

#include "Artwork.h"
#include "common/BuildInfo.h"
#include "common/Files.h"
#include "common/Paths.h"
#include "common/Routines.h"
#include "common/Zip.h"
#include "data/DataModule1.h"
#include "data/Database.h"
#include "data/UserQuery.h"
#include "net/Connectivity.h"
#include "widgets/Dialogs.h"
#include "widgets/PasswordMask.h"
#include "widgets/ScreenFit.h"
#include "workflows/Login.h"
#include "workflows/VersionCheck.h"

#include <QCoroSignal>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <tuple>

using namespace Qt::Literals::StringLiterals;

// Used for failures that are logged rather than shown, or besides being shown: a version check
// that could not run, and a help download that failed.
Q_LOGGING_CATEGORY(lcLogin, "efatura.login")

namespace efatura::gui {

namespace {

// Set on the form widget only, so these rules reach the form's controls and not the brand panel.
// The ids match the object names set in buildLoginPage.
const QString formStyle = uR"(
QWidget#loginForm { background: #ffffff; }
QLineEdit { border: 1px solid #c5ccd6; border-radius: 4px; padding: 6px 8px; background: #ffffff; }
QLineEdit:focus { border: 1px solid #1558a0; }
QPushButton#loginButton { background: #1558a0; color: white; border: none; border-radius: 4px; padding: 8px; font-weight: bold; }
QPushButton#loginButton:hover { background: #1a67b8; }
QPushButton#loginButton:focus { background: #0f467f; }
QPushButton#leaveButton { border: none; background: transparent; border-radius: 4px; }
QPushButton#leaveButton:hover { background: #e8ecf1; }
QLabel#formTitle { color: #1f2d3d; font-size: 20px; font-weight: bold; }
)"_s;

// The QLabel.caption and QLabel.version selectors match the "class" property that versionBlock
// sets on its labels.
const QString newVersionStyle = uR"(
QWidget#newVersionBody { background: #ffffff; }
QLabel.caption { color: #5b6b7c; }
QLabel.version { color: #1558a0; font-size: 26px; font-weight: bold; }
QTableView { border: 1px solid #dde3ea; border-radius: 4px; }
QFrame#newVersionBar { background: #f3f5f8; border-top: 1px solid #dde3ea; }
QPushButton { padding: 6px 16px; }
QPushButton#updateButton { background: #1558a0; color: white; border: none; border-radius: 4px; font-weight: bold; }
QPushButton#updateButton:hover { background: #1a67b8; }
)"_s;

// White text on a transparent background lets the BrandPanel gradient show through. For example,
// ("Versiyon", 12, false) gives "color: white; background: transparent; font-size: 12px; ".
QLabel *whiteLabel(const QString &text, int pixelSize, bool bold, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(u"color: white; background: transparent; font-size: %1px; %2"_s.arg(pixelSize).arg(
        bold ? u"font-weight: bold;"_s : QString()));
    return label;
}

} // namespace

// Marks the window busy for the length of one piece of work, even if the window goes away meanwhile.
class Loginfrm::Busy {
public:
    // It lives in a coroutine frame, so the destructor runs when that coroutine ends, after all
    // its awaits. The QPointer is null if the window was deleted by then, and setBusy is skipped.
    explicit Busy(Loginfrm *window) : m_window(window) { window->setBusy(true); }
    ~Busy()
    {
        if (m_window)
            m_window->setBusy(false);
    }

private:
    QPointer<Loginfrm> m_window;
};

// hafizatablo holds the version check's change lines: a 5-character kind and 255-character text,
// shown through refreshChangeList.
Loginfrm::Loginfrm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      hafizatablo({{u"TURU"_s, FieldType::Text, 5}, {u"ICERIK"_s, FieldType::Text, 255}})
{
    setObjectName(u"Tloginfrm"_s);
    setWindowTitle(u"Mervane Otomasyonu"_s);
    // 1056 × 728 where the screen has room; smaller on a small screen, so the window is always whole.
    setFixedSize(fittedSize(this, QSize(1056, 728)));
    fitToScreen(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pages = new QStackedWidget(this);
    pages->setObjectName(u"pages"_s);
    pages->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(pages);
    // buildLoginPage sizes the brand panel from width() and titles the form from windowTitle(), so
    // both must be set before this call.
    loginPage = buildLoginPage();
    pages->addWidget(loginPage);
    pages->setCurrentIndex(0);

    // Tab runs user, password, login button, leave button.
    setTabOrder(userEdit, passwordEdit);
    setTabOrder(passwordEdit, loginButton);
    setTabOrder(loginButton, leaveButton);

    // The window sees every key first (except while the password box has the focus).
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);

    connect(loginButton, &QPushButton::clicked, this, [this] { login(); });
    // Cancel makes Executee report false.
    connect(leaveButton, &QPushButton::clicked, this, [this] { done(Cancel); });
}

void Loginfrm::ensureNewVersionPage()
{
    // Built by the first version check: a start without one (or before one) has no use for it, and its
    // table and style sheet are a good part of the window's cost.
    if (newVersionPage)
        return;
    // Added after the login page, so it is index 1 of pages, the index runVersionCheck switches
    // to.
    newVersionPage = buildNewVersionPage();
    pages->addWidget(newVersionPage);
    setTabOrder(updateButton, closeButton);
    setTabOrder(closeButton, remindLaterButton);
    // The constructor's loop reached only the widgets that existed then. This page is added later,
    // so it and its children get the filter here, and Enter and Esc work on it as well.
    newVersionPage->installEventFilter(this);
    for (QWidget *child : newVersionPage->findChildren<QWidget *>())
        child->installEventFilter(this);

    // Update runs the version check again through YeniVersiyonKontrol, under the busy guard.
    connect(updateButton, &QPushButton::clicked, this, [this] { YeniVersiyonKontrol(); });
    connect(closeButton, &QPushButton::clicked, this, [this] { done(Cancel); });
    connect(remindLaterButton, &QPushButton::clicked, this, [this] {
        // With sonrahatirlat at 1, login() neither runs the version check nor stops on
        // yeniversiyonvarmi for the rest of this window's life.
        sonrahatirlat = 1;
        pages->setCurrentIndex(0);
        userEdit->setFocus();
    });
}

Loginfrm::~Loginfrm() = default;

QWidget *Loginfrm::buildLoginPage()
{
    // Created without a parent; pages->addWidget takes it over.
    auto *page = new QWidget;
    page->setObjectName(u"loginPage"_s);
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *brand = new BrandPanel(page);
    brand->setObjectName(u"brandPanel"_s);
    // The blue panel takes its share of a window narrowed by the screen, the form keeps its room.
    brand->setFixedWidth(std::min(560, width() - 420));
    auto *brandLayout = new QVBoxLayout(brand);
    brandLayout->setContentsMargins(36, 30, 36, 28);
    logo = new QLabel(brand);
    logo->setObjectName(u"logo"_s);
    // Drawn at the widget's own ratio so it stays sharp on high-density screens. The move cursor
    // hints that the window is dragged by the logo (see eventFilter).
    logo->setPixmap(logoPixmap(72, devicePixelRatioF()));
    logo->setCursor(Qt::SizeAllCursor);
    brandLayout->addWidget(logo, 0, Qt::AlignLeft | Qt::AlignTop);
    brandLayout->addStretch(3);
    titleLabel = whiteLabel(u"E-Fatura Bildirim Sistemi"_s, 34, true, brand);
    titleLabel->setObjectName(u"titleLabel"_s);
    titleLabel->setWordWrap(true);
    brandLayout->addWidget(titleLabel);
    auto *rule = new QWidget(brand);
    rule->setFixedSize(64, 4);
    rule->setStyleSheet(u"background: #7fb6ea; border-radius: 2px;"_s);
    brandLayout->addSpacing(14);
    brandLayout->addWidget(rule);
    brandLayout->addStretch(4);
    auto *footer = new QHBoxLayout;
    auto *version = new QVBoxLayout;
    version->setSpacing(2);
    version->addWidget(whiteLabel(u"Versiyon"_s, 12, false, brand));
    versionLabel = whiteLabel(QString(), 15, true, brand);
    versionLabel->setObjectName(u"versionLabel"_s);
    version->addWidget(versionLabel);
    footer->addLayout(version);
    footer->addSpacing(14);
    helpImage = new QLabel(brand);
    helpImage->setObjectName(u"helpImage"_s);
    // Near-opaque white (alpha 220) over the blue panel. A double click starts yardimyukle.
    helpImage->setPixmap(helpPixmap(30, QColor(255, 255, 255, 220), devicePixelRatioF()));
    helpImage->setCursor(Qt::PointingHandCursor);
    helpImage->setToolTip(u"Yardım programını indirmek için çift tıklayınız"_s);
    footer->addWidget(helpImage, 0, Qt::AlignBottom);
    footer->addStretch(1);
    brandLayout->addLayout(footer);
    row->addWidget(brand);

    auto *form = new QWidget(page);
    form->setObjectName(u"loginForm"_s);
    form->setAttribute(Qt::WA_StyledBackground);
    form->setStyleSheet(formStyle);
    auto *formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(24, 14, 14, 24);
    auto *top = new QHBoxLayout;
    top->addStretch(1);
    leaveButton = new QPushButton(form);
    leaveButton->setObjectName(u"leaveButton"_s);
    leaveButton->setIcon(closeIcon(16, QColor(80, 90, 104)));
    leaveButton->setIconSize(QSize(16, 16));
    leaveButton->setFixedSize(32, 32);
    leaveButton->setCursor(Qt::PointingHandCursor);
    top->addWidget(leaveButton);
    formLayout->addLayout(top);
    formLayout->addStretch(1);

    auto *fields = new QVBoxLayout;
    fields->setSpacing(12);
    auto *title = new QLabel(windowTitle(), form);
    title->setObjectName(u"formTitle"_s);
    fields->addWidget(title, 0, Qt::AlignHCenter);
    fields->addSpacing(10);
    userEdit = new QLineEdit(form);
    userEdit->setObjectName(u"userEdit"_s);
    userEdit->setPlaceholderText(u"Kullanıcı Adı"_s);
    userEdit->setToolTip(u"Kullanıcı Adınızı Yazınız"_s);
    passwordEdit = new QLineEdit(form);
    passwordEdit->setObjectName(u"passwordEdit"_s);
    passwordEdit->setPlaceholderText(u"Parola"_s);
    passwordEdit->setToolTip(u"Parolanızı Yazınız"_s);
    maskWithStars(passwordEdit);
    loginButton = new QPushButton(u"&Sisteme Giriş"_s, form);
    loginButton->setObjectName(u"loginButton"_s);
    loginButton->setCursor(Qt::PointingHandCursor);
    for (QWidget *w : {static_cast<QWidget *>(userEdit), static_cast<QWidget *>(passwordEdit),
                       static_cast<QWidget *>(loginButton)}) {
        w->setFixedWidth(200);
        fields->addWidget(w, 0, Qt::AlignHCenter);
    }
    loginButton->setMinimumHeight(36);
    formLayout->addLayout(fields);
    formLayout->addStretch(1);
    row->addWidget(form, 1);

    // With autoDefault off, no button becomes the dialog's default, so Enter is left to
    // handlePreviewKey.
    for (QPushButton *button : {loginButton, leaveButton})
        button->setAutoDefault(false);
    // eventFilter compares the watched object against these two to drag the window and to start
    // the help download.
    logo->installEventFilter(this);
    helpImage->installEventFilter(this);
    return page;
}

QWidget *Loginfrm::buildNewVersionPage()
{
    auto *page = new QWidget;
    page->setObjectName(u"newVersionPage"_s);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *title = new BrandPanel(page);
    title->setObjectName(u"titlePanel"_s);
    title->setFixedHeight(150);
    auto *titleLayout = new QVBoxLayout(title);
    titleLayout->setContentsMargins(40, 24, 40, 24);
    titleLayout->addStretch(1);
    // Wrapped where the window is narrowed to a small screen.
    for (auto [text, size, bold] : {std::tuple{u"PROGRAMIN YENİ VERSİYONU MEVCUT"_s, 26, true},
                                    std::tuple{u"GÜNCELLEMEK İSTER MİSİNİZ ?"_s, 17, false}}) {
        QLabel *label = whiteLabel(text, size, bold, title);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        titleLayout->addWidget(label);
    }
    titleLayout->addStretch(1);
    layout->addWidget(title);

    auto *body = new QWidget(page);
    body->setObjectName(u"newVersionBody"_s);
    body->setAttribute(Qt::WA_StyledBackground);
    body->setStyleSheet(newVersionStyle);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(48, 24, 48, 16);
    bodyLayout->setSpacing(14);
    auto *versions = new QHBoxLayout;
    // Returns the value label so the caller keeps it as a field. The "class" property picks the
    // caption or version rule in newVersionStyle.
    const auto versionBlock = [&](const QString &caption, const QString &name) {
        auto *block = new QVBoxLayout;
        block->setSpacing(2);
        auto *captionLabel = new QLabel(caption, body);
        captionLabel->setProperty("class", u"caption"_s);
        auto *value = new QLabel(body);
        value->setObjectName(name);
        value->setProperty("class", u"version"_s);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        block->addWidget(captionLabel, 0, Qt::AlignHCenter);
        block->addWidget(value, 0, Qt::AlignHCenter);
        versions->addLayout(block, 1);
        return value;
    };
    lblversiyon = versionBlock(u"Yeni Versiyon"_s, u"lblversiyon"_s);
    lbl_mevcut = versionBlock(u"Mevcut Versiyon"_s, u"lbl_mevcut"_s);
    bodyLayout->addLayout(versions);

    // Parented to the window rather than the page. Its two columns mirror hafizatablo's TURU and
    // ICERIK and are refilled by refreshChangeList.
    m_changes = new QStandardItemModel(0, 2, this);
    m_changes->setHorizontalHeaderLabels({u"TURU"_s, u"ICERIK"_s});
    changeList = new QTableView(body);
    changeList->setObjectName(u"changeList"_s);
    changeList->setModel(m_changes);
    changeList->horizontalHeader()->setVisible(false);
    changeList->verticalHeader()->setVisible(false);
    changeList->setShowGrid(false);
    changeList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    changeList->setSelectionBehavior(QAbstractItemView::SelectRows);
    changeList->setWordWrap(true);
    // The kind column stays 36 px wide, and the text column takes the rest and wraps.
    changeList->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    changeList->horizontalHeader()->resizeSection(0, 36);
    changeList->horizontalHeader()->setStretchLastSection(true);
    bodyLayout->addWidget(changeList, 1);
    layout->addWidget(body, 1);

    auto *bar = new QFrame(page);
    bar->setObjectName(u"newVersionBar"_s);
    // The bar is a sibling of body, so body's style sheet does not reach it. It gets the same
    // sheet for its frame and button rules.
    bar->setStyleSheet(newVersionStyle);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(48, 12, 48, 12);
    barLayout->setSpacing(10);
    barLayout->addStretch(1);
    updateButton = new QPushButton(u"&Güncelle"_s, bar);
    updateButton->setObjectName(u"updateButton"_s);
    closeButton = new QPushButton(u"&Kapat"_s, bar);
    closeButton->setObjectName(u"closeButton"_s);
    remindLaterButton = new QPushButton(u"Daha &Sonra Hatırlat"_s, bar);
    remindLaterButton->setObjectName(u"remindLaterButton"_s);
    // Enter on these buttons moves the focus through handlePreviewKey rather than pressing one.
    for (QPushButton *button : {updateButton, closeButton, remindLaterButton}) {
        button->setAutoDefault(false);
        button->setMinimumSize(150, 34);
        barLayout->addWidget(button);
    }
    layout->addWidget(bar);
    return page;
}

QCoro::Task<bool> Loginfrm::Executee()
{
    // open() returns at once. The coroutine resumes on finished with the code passed to done().
    QPointer<Loginfrm> window = new Loginfrm;
    window->open();
    const int result = co_await qCoro(window.data(), &QDialog::finished);
    // deleteLater, not delete, because the window is still inside the emission of its finished
    // signal.
    if (window)
        window->deleteLater();
    // Only Ok is a successful login. Cancel (leave button, Esc, Kapat) and No (a refusal of the
    // case-only kind) both give false.
    co_return result == Ok;
}

// The running program's own version, split into its four parts for display and for the version
// check.
void Loginfrm::GetBuildInfo()
{
    const BuildInfo own = efatura::GetBuildInfo();
    V1 = own.major;
    V2 = own.minor;
    V3 = own.release;
    V4 = own.build;
}

void Loginfrm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Centred on the primary screen only when the dialog has no parent.
    if (!parentWidget())
        if (QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    // Read on every show, so the label always shows the running build.
    GetBuildInfo();
    versionLabel->setText(u"%1.%2.%3.%4"_s.arg(V1).arg(V2).arg(V3).arg(V4));
    // Its font comes from its style sheet: room for the whole number in that font.
    versionLabel->ensurePolished();
    versionLabel->setMinimumWidth(versionLabel->fontMetrics().horizontalAdvance(versionLabel->text()) + 4);
    // Only the login page gets its focus set here; the update page keeps the focus runVersionCheck
    // gave updateButton.
    if (pages->currentIndex() == 0)
        userEdit->setFocus();
}

void Loginfrm::setBusy(bool busy)
{
    // A repeated value does nothing, so busyChanged fires only on a real change.
    if (m_busy == busy)
        return;
    m_busy = busy;
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
    emit busyChanged(busy);
}

// Returns true when the key is consumed.
bool Loginfrm::handlePreviewKey(QObject *watched, QKeyEvent *key)
{
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (watched == passwordEdit) {
        // The password box has the keys to itself: Enter logs in, Esc does nothing.
        if (enter) {
            login();
            return true;
        }
        // Esc is swallowed in the password box. Every other key returns false and reaches the box,
        // so typing works.
        return key->key() == Qt::Key_Escape;
    }
    if (enter) {
        // On every other watched widget, buttons included, Enter moves the focus to the next
        // child.
        focusNextChild();
        return true;
    }
    if (key->key() == Qt::Key_Escape) {
        done(Cancel);
        return true;
    }
    return false;
}

bool Loginfrm::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        // The verdict of handlePreviewKey decides whether the key goes on to the widget.
        return handlePreviewKey(watched, static_cast<QKeyEvent *>(event));
    case QEvent::MouseButtonPress:
        if (watched == logo && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // Let the window system move the borderless window; where it cannot, follow the mouse.
            m_dragging = !(windowHandle() && windowHandle()->startSystemMove());
            m_dragOffset = mouse->globalPosition().toPoint() - frameGeometry().topLeft();
            return true;
        }
        break;
    case QEvent::MouseMove:
        if (watched == logo && m_dragging) {
            move(static_cast<QMouseEvent *>(event)->globalPosition().toPoint() - m_dragOffset);
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        // Releasing the button ends the fallback drag.
        if (watched == logo)
            m_dragging = false;
        break;
    case QEvent::MouseButtonDblClick:
        if (watched == helpImage) {
            // Starts the download task without waiting for it; its own busy guard ignores a second
            // double click while it runs.
            yardimyukle();
            return true;
        }
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void Loginfrm::keyPressEvent(QKeyEvent *event)
{
    // Keys that reach the window itself follow the same rules as those its controls see.
    if (handlePreviewKey(this, event))
        return;
    QDialog::keyPressEvent(event);
}

QCoro::Task<> Loginfrm::login()
{
    // A second Enter or click while a login or check runs is ignored.
    if (m_busy)
        co_return;
    Busy busy(this);
    QPointer<Loginfrm> self(this);
    DataModule1 &dm = DataModule1::instance();

    // The trimmed text is written back, so the boxes show exactly what is checked.
    userEdit->setText(userEdit->text().trimmed());
    passwordEdit->setText(passwordEdit->text().trimmed());
    const QString userName = userEdit->text();
    const QString password = passwordEdit->text();
    // Only when both are empty is the login refused here. One empty field goes on to the query.
    if (userName.isEmpty() && password.isEmpty()) {
        Dialogs::message(this, u"Lütfen Kullanıcı Bilgilerinizi Giriniz."_s, u"UYARI"_s,
                         MessageIcon::Critical);
        userEdit->setFocus();
        co_return;
    }
    // Checked again after the version check, which may take up to its timeout.
    if (!net::KullaniciOnlinemi()) {
        Dialogs::message(this, u"Lütfen İnternet Bağlantınızı Kontrol Ediniz"_s);
        co_return;
    }
    dm.inianayol = programFolder(dm.settings.paths.programFolder);

    // yeniversiyonvarmi is 1 after a check that found a newer version. The login then stops here,
    // with the update page shown, until Daha Sonra Hatırlat sets sonrahatirlat.
    if (dm.settings.update.enabled) {
        if (!sonrahatirlat) {
            co_await runVersionCheck();
            if (!self)
                co_return;
        }
        if (yeniversiyonvarmi == 1 && !sonrahatirlat)
            co_return;
    }
    if (!net::KullaniciOnlinemi()) {
        Dialogs::message(this, u"Lütfen İnternet Bağlantınızı Kontrol Ediniz."_s);
        co_return;
    }

    // A failed connection is reported by the user query, with the server's own words.
    const Status connected = Database::connect(dm.settings.database);
    if (!connected) {
        Dialogs::message(this, connected.error().message);
        co_return;
    }
    // Opens the user rows on the connection just made.
    auto rows = UserQuery::open(dm.Baglanti(), userName, password);
    if (!rows) {
        Dialogs::message(this, rows.error().message);
        co_return;
    }
    // Reloaded after connecting, so the sqlbilgiler test below sees this database's parameters.
    if (const Status loaded = dm.reloadParameters(); !loaded) {
        Dialogs::message(this, loaded.error().message);
        co_return;
    }

    const LoginDecision decision = decideLogin(rows.value(), userName, password);
    if (decision.outcome != LoginDecision::Outcome::Granted) {
        Dialogs::message(this, u"Lütfen Kullanıcı Bilgilerinizi Kontrol Ediniz"_s, u"Hata"_s,
                         MessageIcon::Information);
        // The case-only outcome closes the window with No, so Executee reports false. Other
        // refusals leave the window open for another try.
        if (decision.outcome == LoginDecision::Outcome::CaseOnly) {
            done(No);
            co_return;
        }
        // The next try starts from an empty password: typing after a refused one would append to it.
        passwordEdit->clear();
        passwordEdit->setFocus();
        co_return;
    }
    // Documents built without the firm's data and integrator account would be wrong: no row, no entry.
    if (!dm.sqlbilgiler.hasRow()) {
        Dialogs::message(this,
                         u"Firma parametreleri bulunamadı: parametreler tablosunda kayıt yok. Lütfen sistem "
                         "yöneticinize başvurunuz."_s,
                         u"Hata"_s, MessageIcon::Critical);
        co_return;
    }
    // Copied by field index, so rows' columns are read in the order of UserQuery::fieldDefs.
    // decision.row is the matched row of rows.
    MemTable signedIn(UserQuery::fieldDefs());
    const int row = signedIn.append();
    for (int f = 0; f < signedIn.fieldCount(); ++f)
        signedIn.set(row, f, rows->value(decision.row, f));
    // Replaces any previous signed-in user before the window closes with Ok.
    dm.sqlkullanici = std::move(signedIn);
    done(Ok);
}

QCoro::Task<> Loginfrm::YeniVersiyonKontrol()
{
    // Only the update button calls this. Busy covers the whole check, which login() itself does
    // not hold for runVersionCheck.
    if (m_busy)
        co_return;
    Busy busy(this);
    co_await runVersionCheck();
}

QCoro::Task<> Loginfrm::runVersionCheck()
{
    // The page must exist before its labels and buttons are touched below.
    ensureNewVersionPage();
    QPointer<Loginfrm> self(this);
    const DataModule1 &dm = DataModule1::instance();
    UpdateServer server(dm.settings);
    // The setting is in seconds: 30 gives a deadline of 30000 ms. The qint64 cast keeps the
    // product from overflowing int.
    server.setDeadline(QDeadlineTimer(qint64(dm.settings.update.timeoutS) * 1000));
    GetBuildInfo();
    // The same a.b.c.d form as versionLabel, compared with the server's newest version.
    const QString own = u"%1.%2.%3.%4"_s.arg(V1).arg(V2).arg(V3).arg(V4);
    const QString local = joinPath(programFolder(dm.settings.paths.programFolder), u"Versiyon.txt"_s);

    auto check = efatura::YeniVersiyonKontrol(server, local, own);
    const VersionCheckResult result = co_await check;
    if (!self)
        co_return;
    using Outcome = VersionCheckResult::Outcome;
    switch (result.outcome) {
    // yeniversiyonvarmi is left as it was and the page is not shown.
    case Outcome::Unreachable:
    case Outcome::Failed:
        // The server's trouble must not keep the user out: the login goes on.
        qCInfo(lcLogin).noquote() << "Sürüm denetimi yapılamadı:" << result.error.fullText();
        co_return;
    case Outcome::Offline:
        Dialogs::message(this, u"Lütfen İnternet Bağlantınızı Kontrol Ediniz."_s);
        // A later login is then not held back by an earlier check's result.
        yeniversiyonvarmi = 0;
        co_return;
    case Outcome::NotMarked:
        // Only the newest version is shown; lbl_mevcut is not set, the list is emptied and the
        // page is not switched to.
        lblversiyon->setText(result.newest);
        hafizatablo.clear();
        refreshChangeList();
        co_return;
    case Outcome::Same:
    case Outcome::Newer:
        break;
    }
    // For Same and Newer, each change line becomes a row of kind "Y". Only Newer switches to the
    // page and sets yeniversiyonvarmi; Same leaves it as it was.
    lblversiyon->setText(result.newest);
    lbl_mevcut->setText(result.own);
    hafizatablo.clear();
    for (const QString &line : result.changes) {
        const int row = hafizatablo.append();
        hafizatablo.set(row, u"TURU"_s, u"Y"_s);
        hafizatablo.set(row, u"ICERIK"_s, line);
    }
    refreshChangeList();
    if (result.outcome == Outcome::Newer) {
        pages->setCurrentIndex(1);
        yeniversiyonvarmi = 1;
        updateButton->setFocus();
    }
}

void Loginfrm::refreshChangeList()
{
    // The model is rebuilt from hafizatablo each time, so the two never disagree.
    m_changes->removeRows(0, m_changes->rowCount());
    for (int r = 0; r < hafizatablo.rowCount(); ++r) {
        auto *kind = new QStandardItem(hafizatablo.text(r, u"TURU"_s));
        kind->setTextAlignment(Qt::AlignCenter);
        m_changes->appendRow({kind, new QStandardItem(hafizatablo.text(r, u"ICERIK"_s))});
    }
}

QCoro::Task<> Loginfrm::yardimyukle()
{
    if (m_busy)
        co_return;
    Busy busy(this);
    QPointer<Loginfrm> self(this);
    const DataModule1 &dm = DataModule1::instance();
    UpdateServer server(dm.settings);
    const auto url = server.helpArchiveUrl();
    // With no valid help URL, the message shows the configured base URL with "/yardim.zip"
    // appended.
    if (!url) {
        Dialogs::message(this, u"Hata : "_s + shownUrl(dm.settings.update.baseUrl) + u"/yardim.zip"_s);
        co_return;
    }
    const QString folder = programFolder(dm.settings.paths.programFolder);
    // The archive is saved in the program folder and unpacked into the same folder.
    const QString archive = joinPath(folder, u"yardim.zip"_s);
    auto download = server.DownloadFile(url.value(), archive);
    const Status downloaded = co_await download;
    if (!self)
        co_return;
    if (!downloaded) {
        qCInfo(lcLogin).noquote() << "Yardım indirilemedi:" << downloaded.error().fullText();
        Dialogs::message(this, u"Hata : "_s + shownUrl(url->toString()));
        co_return;
    }
    // Shown once the download succeeds, before extraction.
    Dialogs::message(this, u"Yardım Programının Kaydedildiği Yer  "_s + QDir::toNativeSeparators(folder));
    // An extraction error is shown only if the window still exists.
    if (const Status extracted = UnZipFile(archive, folder); !extracted && self)
        Dialogs::message(this, extracted.error().fullText(), u"Hata"_s, MessageIcon::Critical);
}

} // namespace efatura::gui
