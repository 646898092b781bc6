#pragma once

#include <QString>

// Kinds of result columns and declared dataset fields.
enum class FieldKind
{
    Text,
    Memo,
    Int16,
    Int32,
    Identity,
    Double,
    DateTime,
    Boolean,
};

// The wire name of a kind ("text", "memo", "int16", "int32", "identity", "double", "datetime",
// "boolean"); kindFromName returns false for an unknown name.
QString kindName(FieldKind kind);
bool kindFromName(const QString& name, FieldKind* kind);
