// storm.pat: a few thousand bullets. Four emitters fire rings of 64 every
// 12 frames while a central spiral sprays six arms every frame; the slow
// bullets fill the field.
fn ring(x: real, y: real, turn: real) {
    for k in 0..64 {
        fire(x, y, 0.9, turn + k * 5.625, PELLET)
    }
}

update {
    let t = real(frame)
    if frame % 12 == 0 {
        ring(150.0, 120.0, t)
        ring(650.0, 120.0, -t)
        ring(150.0, 480.0, t * 0.5)
        ring(650.0, 480.0, -t * 0.5)
    }
    for arm in 0..6 {
        fire(400.0, 300.0, 1.1, t * 7.0 + arm * 60.0, SPARK)
    }
}
