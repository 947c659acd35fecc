// The camera's mirror: from the field's centre, gold stars fly toward +x
// (angle 0) and green diamonds toward +y (angle 90).
update {
    if frame % 6 == 0 {
        fire(400.0, 300.0, 3.0, 0.0, STAR)
        fire(400.0, 300.0, 3.0, 90.0, DIAMOND)
    }
}
