// phases.pat: a timed sequence. The main task plays three phases -- rings,
// a spiral, aimed fans -- each a task that would go on for ever, stopped
// after three seconds (stop). Every bullet the phase left then slows and
// curls off (for b in bullets), and a second later those still near the
// middle of the field are cleared (clear) as the next phase begins.
fn ring(x: real, y: real, count, speed: real, look) {
    for k in 0..count {
        fire(x, y, speed, k * 360.0 / count, look)
    }
}

task rings() {
    while true {
        ring(250.0, 150.0, 30, 1.8, ORB)
        wait(15)
        ring(550.0, 150.0, 30, 1.8, SPARK)
        wait(15)
    }
}

task spiral() {
    let a = 0.0
    while true {
        fire(400.0, 200.0, 2.4, a, CROSS)
        fire(400.0, 200.0, 2.4, a + 180.0, CROSS)
        a += 13.0
        yield
    }
}

task fans() {
    while true {
        let at = aim(400.0, 60.0)
        for shot in -3..4 {
            fire(400.0, 60.0, 3.0, at + shot * 8.0, KUNAI)
        }
        wait(20)
    }
}

// The end of a phase: what it fired slows to half and curls.
fn settle() {
    for b in bullets {
        b.speed *= 0.5
        b.spin = 1.5
    }
}

task main() {
    while true {
        let t = spawn rings()
        wait(180)
        stop(t)
        settle()
        wait(60)
        clear(400.0, 300.0, 200.0)
        t = spawn spiral()
        wait(180)
        stop(t)
        settle()
        wait(60)
        clear(400.0, 300.0, 200.0)
        t = spawn fans()
        wait(180)
        stop(t)
        settle()
        wait(60)
        clear(400.0, 300.0, 200.0)
    }
}
