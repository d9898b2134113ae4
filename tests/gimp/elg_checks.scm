; The ELG plug-in's checks in GIMP's batch mode, for tests/gimp/gimp_plugin_test.cpp: each step
; loads a file as a user's script would, edits or saves it, and appends one line to the report:
; the step's name, then what GIMP holds or did. The test compares the files left with the
; reference decoders and reads the plug-in's messages on GIMP's standard error.

(define (elg-line port . words)
  (for-each (lambda (w) (display w port) (display " " port)) words)
  (newline port))

; The image GIMP loads from `path` by its name, or #f when the load fails.
(define (elg-load path)
  (catch #f (car (gimp-file-load RUN-NONINTERACTIVE path path))))

(define (elg-drawable image) (car (gimp-image-get-active-drawable image)))

; The flags of the image's elg-header parasite, or "none".
(define (elg-parasite-flags image)
  (catch "none" (cadr (car (gimp-image-get-parasite image "elg-header")))))

; drawable type (0 RGB, 1 RGBA, ...), width, height, parasite flags
(define (elg-describe port name image)
  (elg-line port name "loaded" (car (gimp-drawable-type (elg-drawable image)))
            (car (gimp-image-width image)) (car (gimp-image-height image))
            (elg-parasite-flags image)))

; Exports the image's drawable to `out`: through gimp-file-save as GIMP's own Export does
; (level -1), or through file-elg-save with a level and a depth. #t when it succeeded.
(define (elg-export image out level depth)
  (catch #f
    (begin
      (if (< level 0)
          (gimp-file-save RUN-NONINTERACTIVE image (elg-drawable image) out out)
          (file-elg-save RUN-NONINTERACTIVE image (elg-drawable image) out out level depth))
      #t)))

(define (elg-exported port name image out level depth)
  (elg-line port name (if (elg-export image out level depth) "exported" "refused")))

; The step's level and depth, after its output: -1 and 0 when it names none.
(define (elg-level step) (if (> (length step) 4) (list-ref step 4) -1))
(define (elg-depth step) (if (> (length step) 5) (list-ref step 5) 0))

; One step: (op name in out [level]); `name` names it in the report.
(define (elg-step port step)
  (let* ((op (car step)) (name (cadr step)) (in (caddr step)) (out (cadddr step))
         (image (if (string=? op "thumb") #f (elg-load in))))
    (cond
      ((string=? op "thumb")
       (let ((thumb (catch #f (file-elg-load-thumb in 64))))
         (if thumb
             (begin (elg-line port name "thumb" (cadr thumb) (caddr thumb))
                    (gimp-image-delete (car thumb)))
             (elg-line port name "refused"))))
      ((not image) (elg-line port name "refused"))
      ((string=? op "open") (elg-describe port name image))
      ((string=? op "load")
       (elg-describe port name image)
       (file-raw-save2 RUN-NONINTERACTIVE image (elg-drawable image) out out 0 0))
      ((string=? op "export")
       (elg-exported port name image out (elg-level step) (elg-depth step)))
      ((string=? op "flip")
       (gimp-image-flip image ORIENTATION-HORIZONTAL)
       (elg-exported port name image out -1 0))
      ((string=? op "grey")
       (gimp-image-convert-grayscale image)
       (elg-exported port name image out -1 0))
      ((string=? op "indexed")
       (gimp-image-convert-indexed image CONVERT-DITHER-NONE CONVERT-PALETTE-GENERATE 16 FALSE
                                   FALSE "")
       (elg-exported port name image out -1 0))
      ((string=? op "transparent")
       ; The top left 5 x 5 pixels cleared to transparency, on a layer given alpha.
       (gimp-layer-add-alpha (elg-drawable image))
       (gimp-image-select-rectangle image CHANNEL-OP-REPLACE 0 0 5 5)
       (gimp-drawable-edit-clear (elg-drawable image))
       (gimp-selection-none image)
       (elg-exported port name image out (elg-level step) (elg-depth step)))
      ((string=? op "junk-header")
       (gimp-image-attach-parasite image (list "elg-header" 1 "junk"))
       (elg-exported port name image out -1 0))
      ((string=? op "xcf")
       ; Saved as XCF and loaded again, then exported: the header goes through the XCF file.
       (gimp-xcf-save 0 image (elg-drawable image) (list-ref step 4) (list-ref step 4))
       (gimp-image-delete image)
       (set! image (elg-load (list-ref step 4)))
       (elg-describe port name image)
       (elg-exported port name image out -1 0)))
    (if image (gimp-image-delete image))))

(define (elg-run-steps report steps)
  (let ((port (open-output-file report)))
    (for-each (lambda (step) (elg-step port step)) steps)
    (elg-line port "done")
    (close-output-port port)))
