#pragma once

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Geometry.hpp"
#include "QuartzCore/CALayer.hpp"

namespace QuartzCore {

// One kind of particle an emitter makes (a model: no particle is made or
// drawn): its name, its image (`contents`, any value: the caller's bitmap),
// and the numbers that shape each particle's life. Fields the system does
// not name are set by key (`setValue`: "particleType", "orientationRange").
// A value; main thread only, as its layer.
struct CAEmitterCell {
  std::string name;
  std::any contents;
  double scale = 1;
  double scaleRange = 0;
  double birthRate = 0;
  double lifetime = 0;
  double lifetimeRange = 0;
  double alphaSpeed = 0;
  double velocity = 0;
  double velocityRange = 0;
  // Radians.
  double emissionLongitude = 0;
  double emissionRange = 0;
  double spin = 0;
  double yAcceleration = 0;
  // The values set by key.
  std::map<std::string, std::any, std::less<>> values;

  void setValue(std::any value, std::string_view key) { values.insert_or_assign(std::string(key), std::move(value)); }
  const std::any* value(std::string_view key) const {
    auto found = values.find(key);
    return found == values.end() ? nullptr : &found->second;
  }
};

// A behaviour of an emitter's particles ("drag", "wave"): the platform's
// private class "CAEmitterBehavior", made by type; its values are set by
// key path ("drag", "force"). A model.
class CAEmitterBehavior {
 public:
  explicit CAEmitterBehavior(std::string type) : type_(std::move(type)) {}
  const std::string& type() const { return type_; }
  void setValue(std::any value, std::string_view keyPath) {
    values_.insert_or_assign(std::string(keyPath), std::move(value));
  }
  const std::any* value(std::string_view keyPath) const {
    auto found = values_.find(keyPath);
    return found == values_.end() ? nullptr : &found->second;
  }

 private:
  std::string type_;
  std::map<std::string, std::any, std::less<>> values_;
};

// A layer that emits particles of its cells (a model: its fields and the
// animations added to it by key path, "birthRate",
// "emitterCells.confetti-3.yAcceleration"). Main thread only.
class CAEmitterLayer : public CALayer {
 public:
  std::string className() const override { return "CAEmitterLayer"; }

  Foundation::CGPoint emitterPosition() const { return emitterPosition_; }
  void setEmitterPosition(Foundation::CGPoint position) { emitterPosition_ = position; }
  // "point", "line", "rectangle", …
  const std::string& emitterShape() const { return emitterShape_; }
  void setEmitterShape(std::string shape) { emitterShape_ = std::move(shape); }
  Foundation::CGSize emitterSize() const { return emitterSize_; }
  void setEmitterSize(Foundation::CGSize size) { emitterSize_ = size; }
  const std::vector<CAEmitterCell>& emitterCells() const { return emitterCells_; }
  void setEmitterCells(std::vector<CAEmitterCell> cells) { emitterCells_ = std::move(cells); }
  // How many particles each cell's rate is multiplied by (1 by default).
  double birthRate() const { return birthRate_; }
  void setBirthRate(double rate) { birthRate_ = rate; }
  // The media time its emission begins at.
  double beginTime() const { return beginTime_; }
  void setBeginTime(double time) { beginTime_ = time; }
  // The private key "emitterBehaviors".
  const std::vector<std::shared_ptr<CAEmitterBehavior>>& emitterBehaviors() const { return behaviors_; }
  void setEmitterBehaviors(std::vector<std::shared_ptr<CAEmitterBehavior>> behaviors) {
    behaviors_ = std::move(behaviors);
  }

 protected:
  std::shared_ptr<CALayer> makeEmptyCopy() const override { return std::make_shared<CAEmitterLayer>(); }

 private:
  Foundation::CGPoint emitterPosition_;
  std::string emitterShape_ = "point";
  Foundation::CGSize emitterSize_;
  std::vector<CAEmitterCell> emitterCells_;
  double birthRate_ = 1;
  double beginTime_ = 0;
  std::vector<std::shared_ptr<CAEmitterBehavior>> behaviors_;
};

}  // namespace QuartzCore
