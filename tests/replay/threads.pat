// threads.pat: tens of thousands of slots for the replay harness's
// comparison of the test bed on one thread and on several: a burst of 24000
// bullets of every look, seven in eight fast (gone within a few dozen
// frames, leaving their slots free), then a stream each frame into the freed
// slots, some turned into other looks and some moved onto the player.
update {
    if frame == 0 {
        for k in 0..24000 {
            fire(real(k % 160) * 5.0, real(k / 160) * 4.0, 0.3 + real(k % 5) * 0.2 + real(min(k % 8, 1)) * 12.0, real(k * 37 % 360), k % 10)
        }
    }
    for k in 0..60 {
        let b = fire(rand(0.0, 800.0), rand(0.0, 600.0), rand(0.5, 2.5), rand(0.0, 360.0))
        if k % 4 == 0 {
            sprite(b, randi(0, 10))
        }
        if k % 9 == 0 {
            moveto(b, 400.0 + rand(-16.0, 16.0), 400.0 + rand(-16.0, 16.0))
        }
    }
}
