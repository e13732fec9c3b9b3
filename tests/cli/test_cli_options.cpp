// kq7300-cli in-process: argument parsing and the record's JSON form.
#include "cli_options.h"
#include "record_json.h"

#include "app/record_fixture.h"
#include "messages/message_ids.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Wraps ParseCliArguments so a test can pass null for ok or error when it does not need them. The
// options are returned even when parsing fails.
CliOptions Parse(const QStringList &args, bool *ok = nullptr, CliParseError *error = nullptr)
{
    CliOptions o;
    CliParseError e;
    const bool parsed = ParseCliArguments(args, &o, &e);
    if (ok)
        *ok = parsed;
    if (error)
        *error = e;
    return o;
}

// Global options may come before or after the command, as "--opt value" or "--opt=value". The
// language "JA" is stored lower-cased as "ja". Options not given keep their defaults: simulate is
// off and tickMs is 100.
TEST(CliOptions, GlobalOptionsStandAnywhereAndTakeBothForms)
{
    bool ok = false;
    const CliOptions o = Parse({"--port", "/dev/ttyUSB1", "info", "--retry=5", "--timeout", "7", "--json",
                                "--workdir", "/tmp", "--lang", "JA", "--settings", "115200,n,8,1"},
                               &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(o.command, QStringLiteral("info"));
    EXPECT_EQ(o.port, QStringLiteral("/dev/ttyUSB1"));
    EXPECT_EQ(o.retry.value_or(-1), 5);
    EXPECT_EQ(o.timeout.value_or(-1), 7);
    EXPECT_TRUE(o.json);
    EXPECT_EQ(o.workdir, QStringLiteral("/tmp"));
    EXPECT_EQ(o.lang, QStringLiteral("ja"));
    EXPECT_EQ(o.settings, QStringLiteral("115200,n,8,1"));
    EXPECT_FALSE(o.simulate);
    EXPECT_EQ(o.tickMs, 100);
}

TEST(CliOptions, CommandsWithArgumentsAndOwnOptions)
{
    bool ok = false;
    CliOptions o = Parse({"stations", "import", "list.csv"}, &ok);
    ASSERT_TRUE(ok);
    // The two words of a subcommand are joined with one space into the command, and the positional
    // words after it go to args.
    EXPECT_EQ(o.command, QStringLiteral("stations import"));
    EXPECT_EQ(o.args, QStringList{"list.csv"});

    o = Parse({"flash-dump", "img.dat", "--first", "10", "--last", "20"}, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(o.first, 10);
    EXPECT_EQ(o.last, 20);
    EXPECT_FALSE(o.verify);
    o = Parse({"flash-dump", "img.dat", "--verify"}, &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(o.verify);

    o = Parse({"set-id", "--user", "", "--station=A B"}, &ok);
    ASSERT_TRUE(ok);
    // value_or("unset") tells a given but empty value apart from one never given. "--user" with an
    // empty word is present and empty, while serial stays absent.
    EXPECT_EQ(o.user.value_or("unset"), QString());
    EXPECT_EQ(o.station.value_or("unset"), QStringLiteral("A B"));
    EXPECT_FALSE(o.serial.has_value());

    o = Parse({"readings"}, &ok);
    ASSERT_TRUE(ok);
    // With no options, readings defaults to a count of 10 over records 0 to 1023.
    EXPECT_EQ(o.count, 10);
    EXPECT_EQ(o.first, 0);
    EXPECT_EQ(o.last, 1023);
}

// Each row pairs a command line with the message id its error must carry. Some rows show limits: a
// timeout of 0 or 3277 is refused, a --last of 1024 is beyond the 1023 default, set-id needs at
// least one id option, and --simulate cannot be combined with --port.
TEST(CliOptions, UsageErrors)
{
    const struct
    {
        QStringList args;
        int message;
    } cases[] = {
        {{}, Msg::UnknownOption},
        {{"stations"}, Msg::UnknownOption},
        {{"stations", "delete", "x"}, Msg::UnknownOption},
        {{"apply"}, Msg::UnknownOption},
        {{"apply", "a", "b"}, Msg::UnknownOption},
        {{"info", "--bogus"}, Msg::UnknownOption},
        {{"zero", "--gases", "1"}, Msg::UnknownOption},       // an option of another command
        {{"info", "--port"}, Msg::OptionNeedsValue},
        {{"info", "--json=1"}, Msg::ImproperValue},
        {{"info", "--timeout", "0"}, Msg::ImproperValue},
        {{"info", "--timeout", "3277"}, Msg::ImproperValue},
        {{"info", "--settings", "fast"}, Msg::ImproperValue},
        {{"span", "--gases", "0"}, Msg::ImproperValue},
        {{"span", "--gases", "1,,2"}, Msg::ImproperValue},
        {{"flash-dump", "f", "--last", "1024"}, Msg::ImproperValue},
        {{"set-id"}, Msg::OptionNeedsValue},
        {{"info", "--simulate", "--port", "/dev/x"}, Msg::ImproperValue},
        {{"info", "--simulate=serial"}, Msg::ImproperValue},
    };
    for (const auto &c : cases) {
        // ok starts true, so each case must actively turn it false to pass.
        bool ok = true;
        CliParseError error;
        Parse(c.args, &ok, &error);
        EXPECT_FALSE(ok) << c.args.join(' ').toStdString();
        EXPECT_EQ(error.message, c.message) << c.args.join(' ').toStdString();
    }
    bool ok = false;
    // --help alone parses successfully and needs no command.
    EXPECT_TRUE(Parse({"--help"}, &ok).help);
    EXPECT_TRUE(ok);
}

TEST(CliOptions, SimulateChoosesTheWayToTheSimulatedInstrument)
{
    const struct
    {
        QStringList args;
        SimulatorTransport transport;
        QString command;
    } cases[] = {
        {{"--simulate", "info"}, SimulatorTransport::Auto, "info"},
        // Without "=" the next word is the command, not the option's value.
        {{"--simulate", "inprocess"}, SimulatorTransport::Auto, "inprocess"},
        {{"--simulate=inprocess", "info"}, SimulatorTransport::InProcess, "info"},
        {{"info", "--simulate=PTY"}, SimulatorTransport::PseudoTerminal, "info"},
    };
    for (const auto &c : cases) {
        bool ok = false;
        CliParseError error;
        const CliOptions o = Parse(c.args, &ok, &error);
        // Whether parsing may succeed is looked up in CliCommands, not written into the table. The
        // word "inprocess" fails because it is taken as the command, not as --simulate's value.
        const bool known = CliCommands().contains(c.command);
        EXPECT_EQ(ok, known) << c.args.join(' ').toStdString();
        if (known) {
            EXPECT_TRUE(o.simulate);
            EXPECT_EQ(o.simulator, c.transport) << c.args.join(' ').toStdString();
        }
    }
    // With Auto, the choice follows the second argument: in-process when it is false, not when it
    // is true. An explicit transport ignores that argument.
    EXPECT_TRUE(UseInProcessSimulator(SimulatorTransport::Auto, false));
    EXPECT_FALSE(UseInProcessSimulator(SimulatorTransport::Auto, true));
    EXPECT_TRUE(UseInProcessSimulator(SimulatorTransport::InProcess, true));
    EXPECT_FALSE(UseInProcessSimulator(SimulatorTransport::PseudoTerminal, false));
}

TEST(CliOptions, GasList)
{
    std::array<bool, 5> s{};
    // Channel numbers start at 1, and a space after a comma is allowed. "1,3, 5" sets indices 0, 2
    // and 4. "6" is beyond the five channels, and an empty list is refused.
    ASSERT_TRUE(ParseGasList(QStringLiteral("1,3, 5"), &s));
    EXPECT_EQ(s, (std::array<bool, 5>{true, false, true, false, true}));
    EXPECT_FALSE(ParseGasList(QStringLiteral("6"), &s));
    EXPECT_FALSE(ParseGasList(QString(), &s));
}

TEST(RecordJson, NumbersAsStoredInTheirShortestForm)
{
    // A float widened to double is written in its shortest decimal form, so 0.1f comes out as 0.1.
    // A double that was a double from the start, like 45000.123456789, keeps all its digits.
    EXPECT_EQ(JsonNumber(double(0.1f)), 0.1);
    EXPECT_EQ(JsonNumber(double(19.5f)), 19.5);
    EXPECT_EQ(JsonNumber(-101), -101);
    EXPECT_EQ(JsonNumber(45000.123456789), 45000.123456789);  // a day count keeps its precision

    const clsInstrument r = FixtureRecord();
    const QJsonObject o = RecordToJson(r);
    const QByteArray text = QJsonDocument(o).toJson(QJsonDocument::Compact);
    // The compact JSON text must hold the shortest form too, not only the parsed value.
    EXPECT_TRUE(text.contains("\"GasDesit\":0.1,")) << text.left(400).toStdString();
    EXPECT_EQ(o.value("UserID").toString(), QStringLiteral("USER A"));
    EXPECT_EQ(o.value("RomNumber").toInt(), 123);
    EXPECT_EQ(o.value("Gases").toArray().at(4).toObject().value("GasEnabled").toBool(), false);
    EXPECT_EQ(o.value("Gases").toArray().at(0).toObject().value("Stel").toDouble(), -101);
    // The station list is indexed from 0 while the fixture's names count from 1, so index 255 is
    // "ST256".
    EXPECT_EQ(o.value("StationList").toArray().at(255).toString(), QStringLiteral("ST256"));
    EXPECT_EQ(o.value("LS").toArray().at(1).toObject().value("Name").toString(), QStringLiteral("i-C4H10"));
    EXPECT_EQ(o.value("LI").toArray().size(), 31);
    EXPECT_EQ(o.value("AnalogValue").toArray().size(), 8);
}

} // namespace
