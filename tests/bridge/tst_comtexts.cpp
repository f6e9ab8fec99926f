// What the console says of a Windows component's HRESULTs and VARIANT types:
// the name and the meaning, the facility where there is no name.
#include "bridge/comtexts.h"

#include <QtTest>

using namespace settlement;

// Qt Test pairs each slot with the one named after it with _data: the _data slot fills a table,
// and the test then runs once per row, so a new case needs only a new row.
class TestComTexts : public QObject
{
    Q_OBJECT

private slots:
    void hresultsAreNamed_data();
    void hresultsAreNamed();
    void variantTypesAreNamed_data();
    void variantTypesAreNamed();
};

void TestComTexts::hresultsAreNamed_data()
{
    QTest::addColumn<quint32>("hresult");
    QTest::addColumn<QString>("text");
    QTest::newRow("automation") << quint32(0x8002000E) << QStringLiteral("0x8002000E，DISP_E_BADPARAMCOUNT：参数个数不对");
    QTest::newRow("COM") << quint32(0x80004002) << QStringLiteral("0x80004002，E_NOINTERFACE：不支持此接口");
    // The low 16 bits carry the Win32 code: 0x0057 is 87. This value has a COM name as well, and
    // the text gives both.
    QTest::newRow("a Win32 error with a COM name")
        << quint32(0x80070057) << QStringLiteral("0x80070057，E_INVALIDARG，Win32 错误 87（ERROR_INVALID_PARAMETER：参数错误）");
    QTest::newRow("a Win32 error") << quint32(0x8007007E)
                                   << QStringLiteral("0x8007007E，Win32 错误 126（ERROR_MOD_NOT_FOUND：找不到指定的模块）");
    // 0x0539 is 1337. A code without a known name keeps its number and gets no brackets.
    QTest::newRow("an unknown Win32 error") << quint32(0x80070539) << QStringLiteral("0x80070539，Win32 错误 1337");
    // 0x0201 is 513, the low word in decimal.
    QTest::newRow("the component's own") << quint32(0x80040201) << QStringLiteral("0x80040201，组件自定义的错误码 513");
    QTest::newRow("Visual Basic's run time") << quint32(0x800A0005) << QStringLiteral("0x800A0005，Visual Basic 运行时错误 5");
    // The same low word as 0x80040201 but with the top bit, which marks failure, clear; so only
    // the hexadecimal value is expected.
    QTest::newRow("a success code is no error of a facility") << quint32(0x00040201) << QStringLiteral("0x00040201");
    QTest::newRow("nothing known") << quint32(0xC1234567) << QStringLiteral("0xC1234567");
}

void TestComTexts::hresultsAreNamed()
{
    QFETCH(quint32, hresult);
    QFETCH(QString, text);
    QCOMPARE(hresultText(hresult), text);
}

void TestComTexts::variantTypesAreNamed_data()
{
    QTest::addColumn<quint16>("type");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << quint16(0) << QStringLiteral("VT_EMPTY（没有值）");
    QTest::newRow("null") << quint16(1) << QStringLiteral("VT_NULL（Null）");
    QTest::newRow("an error code") << quint16(10) << QStringLiteral("VT_ERROR（错误码）");
    // The type word is flags over a base type: 0x2000 is the array flag and 12 the element type.
    // The array flag is named before the base type, the reference flag of the next row after it.
    QTest::newRow("an array") << quint16(0x2000 | 12) << QStringLiteral("VT_ARRAY|VT_VARIANT（数组）");
    QTest::newRow("a reference") << quint16(0x4000 | 8) << QStringLiteral("VT_BSTR|VT_BYREF（文本的引用）");
    QTest::newRow("unknown") << quint16(99) << QStringLiteral("VT_99（未知类型）");
}

void TestComTexts::variantTypesAreNamed()
{
    QFETCH(quint16, type);
    QFETCH(QString, text);
    QCOMPARE(variantTypeText(type), text);
}

QTEST_APPLESS_MAIN(TestComTexts)
#include "tst_comtexts.moc"
