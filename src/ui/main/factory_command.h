#pragma once
// "Detail Settings": the factory setting dialog edits the record; what it
// changed waits for "Update".

class CommandHost;

class FactoryCommand
{
public:
    explicit FactoryCommand(CommandHost &host);

    // The dialog on the record; when accepted, the log counts what the next
    // "Update" sends and names the user gas edits it leaves out.
    void cmdFactorySetting_Click();

private:
    CommandHost &m_host;
};
