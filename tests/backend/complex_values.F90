! Complex-valued BLAS and LAPACK functions called from gfortran through
! libwox_rt.so.2, as a gfortran program must run: under the GNU interface
! layer, which returns their values in registers as gfortran expects. Built
! with default integers (WOX_INTERFACE_LAYER=GNU) and with
! -fdefault-integer-8 -DWIDE (GNU,ILP64); prints "all results agree" or
! each difference, and stops with 1.
program complex_values
  implicit none
  complex, external :: cdotc, cdotu, cladiv
  complex(8), external :: zdotc, zdotu, zladiv
  complex :: cx(2), cy(2)
  complex(8) :: zx(2), zy(2)
  integer :: n, inc, failures

  failures = 0
  cx = [(1, 2), (3, 4)]
  cy = [(5, 6), (7, 8)]
  zx = cx
  zy = cy
  n = 2
  inc = 1
  ! Twice: the first call resolves the routine, the second takes it resolved.
  call twice()
#ifdef WIDE
  ! A count whose low 32 bits read 2 is negative in 64 bits: no terms.
  n = -4294967294_8
  call check('zdotc, a count negative in 64 bits', zdotc(n, zx, inc, zy, inc), (0d0, 0d0), 0d0)
  call check('cdotu, a count negative in 64 bits', cmplx(cdotu(n, cx, inc, cy, inc), kind=8), (0d0, 0d0), 0d0)
#endif
  if (failures > 0) then
    print '(i0, a)', failures, ' results differ'
    stop 1
  end if
  print '(a)', 'all results agree'

contains

  subroutine twice()
    integer :: round
    do round = 1, 2
      call check('cdotc', cmplx(cdotc(n, cx, inc, cy, inc), kind=8), (70d0, -8d0), 0d0)
      call check('cdotu', cmplx(cdotu(n, cx, inc, cy, inc), kind=8), (-18d0, 68d0), 0d0)
      call check('zdotc', zdotc(n, zx, inc, zy, inc), (70d0, -8d0), 0d0)
      call check('zdotu', zdotu(n, zx, inc, zy, inc), (-18d0, 68d0), 0d0)
      call check('cladiv', cmplx(cladiv((-5., 10.), (3., 4.)), kind=8), (1d0, 2d0), 1d-5)
      call check('zladiv', zladiv((-5d0, 10d0), (3d0, 4d0)), (1d0, 2d0), 1d-13)
    end do
  end subroutine

  subroutine check(what, got, want, tolerance)
    character(*), intent(in) :: what
    complex(8), intent(in) :: got, want
    double precision, intent(in) :: tolerance
    if (abs(got - want) > tolerance) then
      print '(a, a, 2g14.6, a, 2g14.6)', what, ': got ', got, ', want ', want
      failures = failures + 1
    end if
  end subroutine

end program
