#pragma once

#include "booking/minihtml.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QListView;
class QTextDocument;
class RichTextList;
class RichTextListHeader;
class RichTextListModel;

// One item of a RichTextList: named values that fill the list's item template.
class RichTextListItem
{
public:
    ~RichTextListItem();
    void setValue(const QString& name, const QString& value);
    QString value(const QString& name) const { return namedValue(m_values, name); }
    const NamedValues& values() const { return m_values; }

private:
    friend class RichTextList;
    explicit RichTextListItem(RichTextList* list);

    RichTextList* m_list;
    NamedValues m_values;
    // Rendered on demand and dropped when a value, the template or the font changes.
    mutable std::unique_ptr<QTextDocument> m_document;
};

// A list with a header whose items are drawn from one markup template (see
// miniHtmlToRichText), each item as tall as its text. It never takes the focus,
// so scanning into the fields around it is not interrupted.
class RichTextList : public QWidget
{
    Q_OBJECT

public:
    explicit RichTextList(QWidget* parent = nullptr);
    ~RichTextList() override;

    // Changes between the outermost beginUpdate and endUpdate are shown once, at endUpdate.
    void beginUpdate();
    void endUpdate();
    bool isUpdating() const { return m_updateDepth > 0; }

    void setHeaderText(const QString& text);
    QString headerText() const;
    // In points of the design; shown with the text sizing below.
    void setHeaderFontSize(int points);
    int headerFontSize() const;

    // The items' and the header's text sizes, as the template and setHeaderFontSize give them,
    // times `scale`, and none below `minimumPoints`: the list grows with the window and stays
    // readable.
    void setTextSizing(double scale, double minimumPoints);

    void setItemTemplate(const QString& itemTemplate);
    QString itemTemplate() const { return m_itemTemplate; }

    void clearItems();
    // The new item, appended at the end; it stays valid until the items are cleared.
    RichTextListItem& addItem();
    int itemCount() const { return int(m_items.size()); }
    RichTextListItem& item(int index) { return *m_items.at(index); }
    const RichTextListItem& item(int index) const { return *m_items.at(index); }

    QString itemValue(int index, const QString& name) const;
    // The template filled with the item's values, as markup.
    QString itemMarkup(int index) const;
    // The Qt rich text that is drawn.
    QString itemHtml(int index) const;
    // What the item shows, its lines separated by "\n".
    QString itemPlainText(int index) const;
    // Height of the item at the list's current width.
    int itemHeight(int index) const;

    QListView* listView() const { return m_view; }

protected:
    void changeEvent(QEvent* event) override;

private:
    friend class RichTextListItem;
    friend class RichTextListModel;
    friend class RichTextListDelegate;

    void itemChanged(const RichTextListItem* item);
    void dropDocuments();
    // The item's document laid out for the given text width.
    QTextDocument& document(int index, qreal textWidth) const;
    qreal textWidth() const;
    void applyTextSizing(QTextDocument& document) const;
    int heightFor(int index, qreal textWidth) const;

    RichTextListHeader* m_header;
    QListView* m_view;
    RichTextListModel* m_model;
    QString m_itemTemplate;
    std::vector<std::unique_ptr<RichTextListItem>> m_items;
    int m_updateDepth = 0;
    double m_textScale = 1;
    double m_minimumPoints = 0;
};
