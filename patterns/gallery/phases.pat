// phases.pat: a timed sequence. The main task plays three phases of three
// seconds each -- rings, a spiral, aimed fans -- with a second's rest
// between them, then starts again.
fn ring(x: real, y: real, count, speed: real, look) {
    for k in 0..count {
        fire(x, y, speed, k * 360.0 / count, look)
    }
}

task rings() {
    repeat 6 {
        ring(250.0, 150.0, 30, 1.8, ORB)
        wait(15)
        ring(550.0, 150.0, 30, 1.8, SPARK)
        wait(15)
    }
}

task spiral() {
    let a = 0.0
    repeat 180 {
        fire(400.0, 200.0, 2.4, a, CROSS)
        fire(400.0, 200.0, 2.4, a + 180.0, CROSS)
        a += 13.0
        yield
    }
}

task fans() {
    repeat 9 {
        let aim = atan2(PLAYER_START_Y - 60.0, PLAYER_START_X - 400.0)
        for shot in -3..4 {
            fire(400.0, 60.0, 3.0, aim + shot * 8.0, KUNAI)
        }
        wait(20)
    }
}

task main() {
    while true {
        spawn rings()
        wait(240)
        spawn spiral()
        wait(240)
        spawn fans()
        wait(240)
    }
}
