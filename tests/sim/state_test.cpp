/*
 * Tests kqsim::State: the delivered defaults, the JSON round trip through ToJson and FromJson and
 * through SaveFile and LoadFile, partial JSON that keeps the delivered values, and refusal of bad
 * values. A refusal must report an error starting with the path of the bad value and leave the
 * target state untouched. Changed() builds a state that differs from the defaults in every kind of
 * value, so a lost or overwritten field shows up as a JSON difference.
 */
#include "sim/instrument_state.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTemporaryDir>

using namespace kqsim;

namespace {

// A state in which every kind of value differs from the delivered one.
State Changed()
{
    // Starting from the defaults keeps every field not set here valid.
    State s = State::Defaults();
    s.serialNo = QStringLiteral("SN-XYZ");
    s.dummySerial = QStringLiteral("SN-XYZ-2");
    s.userId = QStringLiteral("ANOTHER USER");
    s.stationId = QStringLiteral("ST 9");
    s.specNo = QStringLiteral("SPEC-9");
    s.specType = QStringLiteral("2");
    s.romNumber = 20011;
    s.programSum = QStringLiteral("1B2C");
    s.clockOffsetMs = -3600123;
    // Each setting takes whichever end of its range differs from its factory value: the minimum,
    // or the maximum when the minimum is the factory value. With factory 1, minimum 1 and maximum
    // 5 it becomes 5.
    for (const SettingSpec &spec : SettingTable())
        s.*(spec.member) = spec.minValue == spec.factory ? spec.maxValue : spec.minValue;
    for (const GroupSpec &g : GroupTable())
        for (size_t i = 0; i < g.members.size(); ++i)
            s.*(g.members[i]) = g.limits[i] - 1 == g.factory[i] ? 0 : g.limits[i] - 1;
    GasChannel &co = s.gases[3];
    co.name = QStringLiteral("NO2");
    co.fullScale = 20;
    co.step = 0.1;
    co.decimals = 1;
    co.warning = 3;
    co.alarm = kNoValue;
    co.zero = 1;
    co.overScale = 1;
    co.calDate = QStringLiteral("2023-12-31 23:59:59");
    co.calBefore = kNoValue;
    co.calFails = true;
    s.gases[4].enabled = false;
    s.stations[255] = QStringLiteral("LAST ONE");
    // 0.1f has no exact binary form, so reading back the same float checks that floats are saved
    // without loss.
    s.sensorTable[1].linear2 = {1.5f, -2.25f, 3.125f, 0.1f};
    s.hcGasTable[29].name = QStringLiteral("Xylene");
    // 65535 is the top of an unsigned 16-bit range and must round-trip, while 70000 is refused in
    // BadValuesAreRefusedWithTheirPlace.
    s.hcGasTable[29].elemVol = 65535;
    s.analog[7] = 1;
    s.adReal = 4.2f;
    s.pump = true;
    s.ugValue = QStringLiteral("7");
    s.loggerCleared = true;
    s.powerLogCleared = true;
    return s;
}

bool FromText(const QByteArray &json, State *out, QString *error)
{
    // Qt turns text that does not parse into a null document whose object() is empty, so malformed
    // text reaches FromJson as an empty object.
    return State::FromJson(QJsonDocument::fromJson(json).object(), out, error);
}

} // namespace

TEST(SimState, DeliveredInstrument)
{
    const State s = State::Defaults();
    ASSERT_EQ(s.stations.size(), kStationCount);
    struct Gas
    {
        const char *name, *unit;
        double fullScale, step;
        int decimals;
    };
    // Expected values for each channel index, in the order Defaults() fills gases.
    const Gas gases[] = {{"CH4", "%LEL", 100, 1, 0}, {"O2", "VOL%", 40, 0.1, 1}, {"H2S", "ppm", 100, 0.5, 1},
                         {"CO", "ppm", 500, 1, 0},   {"CH4", "vol%", 100, 1, 0}};
    for (int g = 0; g < kGasCount; ++g) {
        SCOPED_TRACE(g);
        EXPECT_EQ(s.gases[size_t(g)].name, QLatin1String(gases[g].name));
        EXPECT_EQ(s.gases[size_t(g)].unit, QLatin1String(gases[g].unit));
        EXPECT_EQ(s.gases[size_t(g)].fullScale, gases[g].fullScale);
        EXPECT_EQ(s.gases[size_t(g)].step, gases[g].step);
        EXPECT_EQ(s.gases[size_t(g)].decimals, gases[g].decimals);
        EXPECT_TRUE(s.gases[size_t(g)].enabled);
    }
    for (const SensorRow &r : s.hcGasTable) {
        EXPECT_FALSE(r.name.isEmpty());
        EXPECT_LE(r.name.size(), kTableNameLength);
        // a user of the table would refuse all-zero a, b, c
        EXPECT_FALSE(r.linear1[0] == 0 && r.linear1[1] == 0 && r.linear1[2] == 0);
    }
    for (const SettingSpec &spec : SettingTable()) {
        // spec.member is a pointer to a member, so each setting's default is read through the same
        // table that gives its range.
        EXPECT_EQ(s.*(spec.member), spec.factory) << spec.code;
        EXPECT_GE(spec.factory, spec.minValue) << spec.code;
        EXPECT_LE(spec.factory, spec.maxValue) << spec.code;
    }
}

TEST(SimState, JsonRoundTrip)
{
    const State s = Changed();
    State back;
    QString error;
    ASSERT_TRUE(State::FromJson(s.ToJson(), &back, &error)) << error.toStdString();
    EXPECT_EQ(back.ToJson(), s.ToJson());
    // Makes sure Changed() really differs from the defaults; otherwise the equality above would
    // prove nothing.
    EXPECT_NE(back.ToJson(), State::Defaults().ToJson());
    EXPECT_EQ(back.gases[3].alarm, kNoValue);
    EXPECT_EQ(back.sensorTable[1].linear2[3], 0.1f);
    EXPECT_EQ(back.clockOffsetMs, -3600123);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    ASSERT_TRUE(s.SaveFile(path, &error)) << error.toStdString();
    State loaded;
    ASSERT_TRUE(State::LoadFile(path, &loaded, &error)) << error.toStdString();
    EXPECT_EQ(loaded.ToJson(), s.ToJson());
}

TEST(SimState, MissingKeysKeepTheDeliveredValues)
{
    State s;
    QString error;
    // An empty object for gases[0] is accepted and changes nothing in that channel.
    ASSERT_TRUE(FromText(R"({"settings": {"intervals": 10}, "gases": [{}, {"air": 20.5}],
                             "stations": ["FIRST"]})",
                         &s, &error))
        << error.toStdString();
    EXPECT_EQ(s.intervals, 10);
    EXPECT_EQ(s.gases[1].air, 20.5);
    // Only air was given for gases[1], so its name keeps the delivered "O2".
    EXPECT_EQ(s.gases[1].name, QStringLiteral("O2"));
    EXPECT_EQ(s.stations.at(0), QStringLiteral("FIRST"));
    EXPECT_EQ(s.stations.at(1), State::Defaults().stations.at(1));
    EXPECT_EQ(s.calLimit, State::Defaults().calLimit);
}

TEST(SimState, BadValuesAreRefusedWithTheirPlace)
{
    struct Case
    {
        const char *json;
        const char *where;
    };
    // Each expected place uses dotted keys and [index] for arrays. "TOO LONG FOR SIXTEEN" has 20
    // characters, and six gas entries are one more than the five channels the defaults have, so
    // that error names "gases" itself.
    const Case cases[] = {
        {R"({"format": "something else"})", "format"},
        {R"({"identity": {"userId": "TOO LONG FOR SIXTEEN"}})", "identity.userId"},
        {R"({"identity": {"userId": "A,B"}})", "identity.userId"},
        {R"({"identity": {"serialNo": 12}})", "identity.serialNo"},
        {R"({"identity": {"specType": "5"}})", "identity.specType"},
        {R"({"settings": {"lcdBackLight": 0}})", "settings.lcdBackLight"},
        {R"({"settings": {"bumpTime": 4}})", "settings.bumpTime"},
        {R"({"settings": {"intervals": 1.5}})", "settings.intervals"},
        {R"({"gases": [{"warning": "high"}]})", "gases[0].warning"},
        {R"({"gases": [{}, {}, {"decimals": 7}]})", "gases[2].decimals"},
        {R"({"gases": [{"fullScale": 0}]})", "gases[0].fullScale"},
        {R"({"gases": [{"calibration": {"date": "2024-02-30 00:00:00"}}]})", "gases[0].calibration.date"},
        {R"({"gases": [{}, {}, {}, {}, {}, {}]})", "gases"},
        {R"({"stations": ["\u00e9t\u00e9"]})", "stations[0]"},
        {R"({"sensorTable": [{"linear1": [1, 2, 3]}]})", "sensorTable[0].linear1"},
        {R"({"hcGasTable": [{"elemVol": 70000}]})", "hcGasTable[0].elemVol"},
        {R"({"analog": [1, 2, -3]})", "analog[2]"},
        {R"({"pump": "on"})", "pump"},
    };
    for (const Case &c : cases) {
        // Starting from Changed() rather than the defaults shows any value that was applied before
        // the bad one was found.
        State s = Changed();
        QString error;
        EXPECT_FALSE(FromText(c.json, &s, &error)) << c.json;
        EXPECT_TRUE(error.startsWith(QLatin1String(c.where))) << c.json << " -> " << error.toStdString();
        EXPECT_EQ(s.ToJson(), Changed().ToJson()) << c.json; // untouched
    }
}

TEST(SimState, LoadFileReportsUnreadableFiles)
{
    QTemporaryDir dir;
    State s;
    QString error;
    EXPECT_FALSE(State::LoadFile(dir.filePath(QStringLiteral("missing.json")), &s, &error));
    EXPECT_FALSE(error.isEmpty());

    const QString path = dir.filePath(QStringLiteral("broken.json"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file is cut off in the middle of an object, so it fails to parse, and LoadFile must
    // still report an error.
    f.write("{ \"settings\": ");
    f.close();
    error.clear();
    EXPECT_FALSE(State::LoadFile(path, &s, &error));
    EXPECT_FALSE(error.isEmpty());
}
