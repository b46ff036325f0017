// A 4 x 3 transform (three axes and a translation), as the host keeps UV
// transforms: a point p maps to p.x * row 0 + p.y * row 1 + p.z * row 2 + row 3.
#pragma once

#include "point3.h"

class Matrix3 {
public:
    Matrix3() { IdentityMatrix(); }
    void IdentityMatrix()
    {
        rows_[0] = Point3(1, 0, 0);
        rows_[1] = Point3(0, 1, 0);
        rows_[2] = Point3(0, 0, 1);
        rows_[3] = Point3(0, 0, 0);
    }
    const Point3& GetRow(int i) const { return rows_[i]; }
    void SetRow(int i, const Point3& row) { rows_[i] = row; }
    Point3 PointTransform(const Point3& p) const
    {
        return Point3(p.x * rows_[0].x + p.y * rows_[1].x + p.z * rows_[2].x + rows_[3].x,
                      p.x * rows_[0].y + p.y * rows_[1].y + p.z * rows_[2].y + rows_[3].y,
                      p.x * rows_[0].z + p.y * rows_[1].z + p.z * rows_[2].z + rows_[3].z);
    }
    bool operator==(const Matrix3&) const = default;

private:
    Point3 rows_[4];
};
