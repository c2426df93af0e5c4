#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QTime>

// One invoice as the builder reads it from the company database: the header row of `fatura_ust` and the
// rows of `fatura_alt`, with the columns the builder selects. A NULL column reads as 0 or the empty text.
namespace efatura {

struct FaturaUst {
    QDate FATURATARIH;
    QTime SAAT;
    QString FATURANO;
    QString E_FATURA;
    QString REFNO;
    QString HESAP_KODU;
    QString HESAP_ADI;
    QString ADRES;
    QString F_ILCE;
    QString F_IL;
    QString POSTAKODU;
    QString F_ULKE;
    QString VDAIRE;
    QString F_EPOSTA;
    QString F_KIMLIKNO;
    QString E_SENARYO;
    QString E_ODEME_KODU;
    QString E_BELGEDUZEN;
    QString E_ODEMEACIKLAMA;
    QString E_FATURA_TIPI;
    QString ACIKLAMA;
    QString VNO;
    QString E_URN;
    double TOPLAMTUTAR = 0;
    double ISKTUTAR = 0;
    double KDVTUTAR = 0;
    double TEVKIFATKDVTUTAR = 0;
    double GENELTOPLAM = 0;
    QString V_VERGINO_ODEME;
};

struct FaturaAlt {
    QString FATURANO;
    QString REFNO;
    QString STOKKODU;
    QString SERINO;
    QString STOKCINSI;
    double MIKTAR = 0;
    QString BIRIMI;
    QString DONUSUM_KODU;
    double BIRIMFIYATI = 0;
    double BIRIMFIYATIYTL = 0;
    double ISKBIRIMFIYATYTL = 0;
    QString ISTISNA_KODU;
    QString ISTISNA_MADDE;
    QString ISTISNA_ACIKLAMA;
    double KDV = 0;
    double KDVTUTARIYTL = 0;
    double TOPLAMTUTARYTL = 0;
    double SATIRTOPLAMIYTL = 0;
    QString OZELKOD1;
    QString OZELKOD2;
    QString OZELKOD3;
    QString MARKA;
    double ISKONTOYTL = 0;
    double ISK1 = 0;
    QString TEVKIFAT_KODU;
    QString TEVKIFAT_ADI;
    double TEVKIFAT_YUZDE = 0;
    double TEVKIFAT_TUTAR = 0;
};

} // namespace efatura
