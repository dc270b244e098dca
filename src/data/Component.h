#pragma once

#include <memory>
#include <string>
#include <vector>

// The root of the class tree; event handlers receive their sender as a TObject.
class TObject {
 public:
  virtual ~TObject() = default;
};

// The root of everything a window owns: a named component with an owner. An owner destroys what
// it owns, in reverse order of insertion, when it is destroyed itself. Components are created
// with `new` and handed to their owner at once; nothing else deletes them.
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_[index]; }
  // The owned component of that name (exact match), or nullptr.
  TComponent* FindComponent(const std::string& name) const;

  // Called once after a stored layout has set every property of every component of the same
  // owner, in creation order. A component that acts on a stored setting (a connection stored as
  // connected) does so here. The default does nothing.
  virtual void Loaded() {}

 private:
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);

  TComponent* owner_;
  std::string name_;
  std::vector<TComponent*> components_;
};
