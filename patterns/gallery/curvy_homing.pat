// curvy_homing.pat: curvy lasers that home on the player. Every 30 frames
// two curvy lasers of 30 nodes leave the top corners, sweeping out and
// down, and for two seconds turn toward the player by at most 2.2 degrees
// a frame (home), speeding up; their bodies trail the paths their heads
// took. Each ends when its whole body has left the field.
task seek(l) {
    wait(20)
    l.accel = 0.015
    repeat 120 {
        home(l, 2.2)
        yield
    }
    l.accel = 0.0
}

update {
    if frame % 30 == 0 {
        for side in 0..2 {
            let x = 60.0 + side * 680.0
            let l = curvy_laser(x, 40.0, 2.5, 90.0 + (side * 2 - 1) * -55.0, 30, 6.0, SPARK)
            spawn seek(l) on l
        }
        fire(400.0, 40.0, 1.5, aim(400.0, 40.0), ORB)
    }
}
