#pragma once

#include <cstddef>
#include <vector>

#include "platform/wpf/FrameworkElement.h"

namespace platform::wpf {

class Panel;

// A panel's children; holding them keeps them alive. Belongs to its panel's thread.
class UIElementCollection {
 public:
  explicit UIElementCollection(Panel& owner) : owner_(owner) {}
  // Appends `child`, which must have no parent yet; in a presented tree its Loaded is posted.
  void Add(runtime::Ref<FrameworkElement> child);
  // Removes `child`; if it was in a presented tree its Unloaded is posted.
  bool Remove(FrameworkElement* child);
  void Clear();
  std::size_t Count() const;
  FrameworkElement* operator[](std::size_t i) const;

 private:
  friend class Panel;
  Panel& owner_;
  std::vector<runtime::Ref<FrameworkElement>> items_;
};

class Panel : public FrameworkElement {
 public:
  UIElementCollection& Children() {
    VerifyAccess();
    return children_;
  }
  const UIElementCollection& Children() const {
    VerifyAccess();
    return children_;
  }

 protected:
  Panel();
  ~Panel() override;
  void ForEachChild(const std::function<void(FrameworkElement&)>& visit) const override;

 private:
  friend class UIElementCollection;
  UIElementCollection children_;
};

// Places each child at its Left/Top (0 when not given), at its own size.
class Canvas : public Panel {
 public:
  static void SetLeft(FrameworkElement* element, double left);
  static void SetTop(FrameworkElement* element, double top);
  static double GetLeft(const FrameworkElement* element);
  static double GetTop(const FrameworkElement* element);

 public:
  Canvas() = default;

 protected:
  void ArrangeChildren() override;
};

}  // namespace platform::wpf
