#pragma once

#include "Foundation/Date.hpp"

namespace CoreLocation {

// A point on the earth in degrees.
struct CLLocationCoordinate2D {
  double latitude = 0;
  double longitude = 0;
  bool operator==(const CLLocationCoordinate2D&) const = default;
};

// A measured position: the platform marks an accuracy, speed or course it
// does not know with a negative number. An immutable value; any thread.
class CLLocation {
 public:
  CLLocation(CLLocationCoordinate2D coordinate, double altitude, double horizontalAccuracy, double verticalAccuracy,
             double course, double speed, Foundation::Date timestamp)
      : coordinate_(coordinate),
        altitude_(altitude),
        horizontalAccuracy_(horizontalAccuracy),
        verticalAccuracy_(verticalAccuracy),
        course_(course),
        speed_(speed),
        timestamp_(timestamp) {}

  // A position given only by its coordinate (`init(latitude:longitude:)`):
  // altitude 0, accuracies 0, course and speed unknown, taken now.
  CLLocation(double latitude, double longitude)
      : CLLocation({latitude, longitude}, 0, 0, 0, -1, -1, Foundation::Date::now()) {}

  CLLocationCoordinate2D coordinate() const { return coordinate_; }
  double altitude() const { return altitude_; }
  double horizontalAccuracy() const { return horizontalAccuracy_; }
  double verticalAccuracy() const { return verticalAccuracy_; }
  double course() const { return course_; }
  double speed() const { return speed_; }
  Foundation::Date timestamp() const { return timestamp_; }
  bool operator==(const CLLocation&) const = default;

 private:
  CLLocationCoordinate2D coordinate_;
  double altitude_;
  double horizontalAccuracy_;
  double verticalAccuracy_;
  double course_;
  double speed_;
  Foundation::Date timestamp_;
};

}  // namespace CoreLocation
