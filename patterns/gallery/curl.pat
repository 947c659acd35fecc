// curl.pat: a ring that slows, stops and curls off. Every 40 frames a ring
// of 32 halos leaves the centre, slows to a stop over 50 frames
// (change_speed), rests, then sets off again, faster each frame up to 3
// units a frame (b.accel, b.max_speed) while it turns 2 degrees a frame
// (b.spin), every other ring the other way round; after half a turn it
// flies straight on and out of the field.
const COUNT = 32

task curl(b, turn: real) {
    change_speed(b, 0.0, 50)
    wait(70)
    b.accel = 0.04
    b.max_speed = 3.0
    b.spin = turn
    wait(90)
    b.spin = 0.0
}

update {
    if frame % 40 == 0 {
        let turn = 2.0
        if frame % 80 == 0 { turn = -2.0 }
        for k in 0..COUNT {
            let b = fire(400.0, 220.0, 3.0, k * 360.0 / COUNT + frame * 0.7, HALO)
            spawn curl(b, turn) on b
        }
    }
}
