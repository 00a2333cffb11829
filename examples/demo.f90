! Demonstration in Fortran: BLAS, CBLAS, LAPACK and vector-math entries of
! libwox_rt.so.2, called as an application calls them; each result is
! printed next to the answer this program computes itself.
program wox_fortran_demo
  use, intrinsic :: iso_c_binding
  implicit none

  interface
    subroutine cblas_dgemm(layout, transa, transb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc) &
        bind(C, name='cblas_dgemm')
      import :: c_int, c_double
      integer(c_int), value :: layout, transa, transb, m, n, k, lda, ldb, ldc
      real(c_double), value :: alpha, beta
      real(c_double), intent(in) :: a(*), b(*)
      real(c_double), intent(inout) :: c(*)
    end subroutine
    function wox_get_max_threads() bind(C, name='WOX_Get_Max_Threads')
      import :: c_int
      integer(c_int) :: wox_get_max_threads
    end function
    subroutine wox_demo_show_libraries() bind(C, name='wox_demo_show_libraries')
    end subroutine
  end interface

  double precision, external :: ddot
  double precision :: x(3) = [1d0, 2d0, 3d0], y(3) = [4d0, -5d0, 6d0]
  double precision :: a(2, 3), b(3, 2), c(2, 2), want(2, 2), ar(6), br(6), cr(4), r(3)
  integer :: failures = 0, i, j

  print '(a/)', 'Calls through libwox_rt.so.2 (Fortran):'

  call report('BLAS ddot(x, y)', [ddot(3, x, 1, y, 1)], [sum(x * y)])

  a = reshape([1d0, 4d0, 2d0, 5d0, 3d0, 6d0], [2, 3])
  b = reshape([7d0, 9d0, 11d0, 8d0, 10d0, 12d0], [3, 2])
  c = 0
  call dgemm('N', 'N', 2, 2, 3, 1.5d0, a, 2, b, 3, 0d0, c, 2)
  want = 1.5d0 * matmul(a, b)
  call report('BLAS dgemm 1.5*A*B', reshape(c, [4]), reshape(want, [4]))

  ! Row-major storage of the same product through CBLAS.
  ar = [((a(i, j), j = 1, 3), i = 1, 2)]
  br = [((b(i, j), j = 1, 2), i = 1, 3)]
  cr = 0
  call cblas_dgemm(101, 111, 111, 2, 2, 3, 1.5d0, ar, 3, br, 2, 0d0, cr, 2)
  call report('CBLAS cblas_dgemm (row-major)', cr, [((want(i, j), j = 1, 2), i = 1, 2)])

  call solve_complex()

  ! Vector math: e to the power of each element, every argument by address.
  call vdexp(3, x, r)
  call report('VM vdexp(x)', r, exp(x))

  ! A support entry the back end answers itself: its routines run on the
  ! calling thread, the reference libraries being sequential.
  print '(/a, i0, a)', 'WOX_Get_Max_Threads() = ', wox_get_max_threads(), &
      ' (threads the back end computes with)'
  print *
  flush(6)
  call wox_demo_show_libraries()
  print *
  if (failures == 0) then
    print '(a)', 'all results agree with the reference answers'
  else
    print '(a)', 'SOME RESULTS DIFFER'
    error stop 1
  end if

contains

  subroutine report(what, got, expected)
    character(*), intent(in) :: what
    double precision, intent(in) :: got(:), expected(:)
    logical :: ok
    ok = maxval(abs(got - expected)) <= 1d-12 * (1 + abs(expected(1)))
    if (.not. ok) failures = failures + 1
    print '(a, t35, *(f10.4))', what, got
    print '(a, t35, *(f10.4))', merge('  reference answer: agree ', '  reference answer: DIFFER', ok), expected
  end subroutine

  ! A x = b for a chosen x (the reference answer), b made by matmul.
  subroutine solve_complex()
    complex(c_float_complex) :: m(3, 3), rhs(3), xc(3)
    integer :: ipiv(3), info
    m = reshape(cmplx([4, 1, 2, 1, 5, 1, 2, 1, 6], kind=c_float_complex), [3, 3])
    do i = 1, 3
      m(i, i) = m(i, i) + (0, 1)
    end do
    xc = [(1, 1), (-2, 0), (0, 3)]
    rhs = matmul(m, xc)
    call cgesv(3, 1, m, 3, ipiv, rhs, 3, info)
    print '(a, t35, *(f8.4))', 'LAPACK cgesv solution (re, im)', rhs
    if (info /= 0 .or. maxval(abs(rhs - xc)) > 1e-4) then
      failures = failures + 1
      print '(a, t35, *(f8.4))', '  reference answer: DIFFER', xc
    else
      print '(a, t35, *(f8.4))', '  reference answer: agree', xc
    end if
  end subroutine

end program
