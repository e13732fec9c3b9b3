#pragma once
// Where the link keeps its persisted port properties: an abstract store with
// a QSettings implementation for the program and a map for tests.

#include <QMap>
#include <QSettings>
#include <QString>
#include <QVariant>

class PropertyStore
{
public:
    virtual ~PropertyStore() = default;
    // The stored value, or `fallback` when the name is absent.
    virtual QVariant Read(const QString &name, const QVariant &fallback) const = 0;
    virtual void Write(const QString &name, const QVariant &value) = 0;
};

class MapPropertyStore : public PropertyStore
{
public:
    QVariant Read(const QString &name, const QVariant &fallback) const override
    {
        return m_values.value(name, fallback);
    }
    void Write(const QString &name, const QVariant &value) override { m_values.insert(name, value); }
    const QMap<QString, QVariant> &Values() const { return m_values; }

private:
    QMap<QString, QVariant> m_values;
};

// Keeps the properties in a group of a QSettings object the caller owns.
class SettingsPropertyStore : public PropertyStore
{
public:
    explicit SettingsPropertyStore(QSettings &settings, QString group = QStringLiteral("uclKqif"))
        : m_settings(settings), m_group(std::move(group))
    {
    }
    QVariant Read(const QString &name, const QVariant &fallback) const override
    {
        return m_settings.value(m_group + QLatin1Char('/') + name, fallback);
    }
    void Write(const QString &name, const QVariant &value) override
    {
        m_settings.setValue(m_group + QLatin1Char('/') + name, value);
    }

private:
    QSettings &m_settings;
    QString m_group;
};
