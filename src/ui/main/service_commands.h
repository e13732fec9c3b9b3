#pragma once
// The main window's service buttons: "DEFAULT", "Clear Power Log", "Clear
// Logger Data" and "Write Check Data", as the service command table has them.

class CommandHost;

class ServiceButtons
{
public:
    explicit ServiceButtons(CommandHost &host);

    // cmdOption 3 to 6: question, link call, result lines (and for the
    // write, the progress dialog and a result box). Other buttons: nothing.
    void RunServiceCommand(int button);

private:
    CommandHost &m_host;
};
