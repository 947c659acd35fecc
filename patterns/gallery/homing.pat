// homing.pat: homing sparks. Every 12 frames a spark leaves one of two
// emitters in a wide arc, then turns toward the player by at most 2.5
// degrees a frame (home) for two seconds, speeding up, and flies on
// straight.
task seek(b) {
    wait(15)
    b.accel = 0.02
    repeat 120 {
        home(b, 2.5)
        yield
    }
    b.accel = 0.0
}

update {
    if frame % 12 == 0 {
        let side = frame / 12 % 2
        let x = 120.0 + side * 560.0
        let b = fire(x, 60.0, 2.5, 180.0 * side + rand(-60.0, 60.0) + 90.0, SPARK)
        spawn seek(b) on b
    }
}
