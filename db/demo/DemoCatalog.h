#pragma once

#include <QDate>
#include <QList>
#include <QString>

namespace efatura::demo {

// A buyer of the demo firm. Registered buyers are e-Fatura users at the integrator sandbox.
struct Buyer {
    QString accountCode; // MUSTERI_NO / HESAP_KODU
    QString name;
    QString vkn;  // firms
    QString tckn; // persons
    bool registered = false;
    QString alias;    // receiving post-box of a registered buyer
    QString userType; // "ÖZEL" or "KAMU"
    QDate registeredSince;
    QString taxOffice;
    QString address;
    QString district;
    QString city;
    QString postalCode;
    QString email;

    QString identifier() const { return vkn.isEmpty() ? tckn : vkn; }
    bool isPerson() const { return vkn.isEmpty(); }
};

// The demo firm and its integrator account (the sandbox knows the same account).
struct Firm {
    QString name;
    QString vkn;
    QString taxOffice;
    QString address;
    QString district;
    QString city;
    QString postalCode;
    QString country;
    QString phone;
    QString fax;
    QString email;
    QString web;
    QString iban;
    QString corporateCode;
    QString loginName;
    QString password;
    QString alias;
};

const Firm &firm();
const QList<Buyer> &buyers();

// The demo login of the program.
QString demoUserName();
QString demoUserPassword();

} // namespace efatura::demo
